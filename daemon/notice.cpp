// wxorvalisd's own time-stamped lines on stderr.
#include "daemon/notice.h"

#include "server/clocks.h"

void SayNotice(std::FILE* to, const std::string& text)
{
    std::fprintf(to, "%s wxorvalisd: %s\n", LocalIsoTime(WallMicros()).c_str(), text.c_str());
}
