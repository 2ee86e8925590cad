// wxorvalisd's own lines on stderr while it serves (the mount lost, the record full), each
// after the time stamp its log lines have, so that the two can be read side by side.
#ifndef WXORVALIS_DAEMON_NOTICE_H
#define WXORVALIS_DAEMON_NOTICE_H

#include <cstdio>
#include <string>

// Writes "STAMP wxorvalisd: TEXT" and a newline to `to`.
void SayNotice(std::FILE* to, const std::string& text);

#endif // WXORVALIS_DAEMON_NOTICE_H
