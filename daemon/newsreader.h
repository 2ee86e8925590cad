// The seam between the server and those who follow it: the record and the page read the
// same stream, each taking the kinds of news it needs.
#ifndef WXORVALIS_DAEMON_NEWSREADER_H
#define WXORVALIS_DAEMON_NEWSREADER_H

#include <string>

#include "daemon/frameaccount.h"
#include "daemon/news.h"

/// Reads the server's stream: each frame's account with its record line, and the rest of its news.
class NewsReader
{
public:
    virtual ~NewsReader() = default;
    // A frame's account, and beside it the record's JSON for it without its line break.
    virtual void Frame(const FrameAccount&, const std::string&) {}
    virtual void Switch(const SwitchNews&) {}
    virtual void Pulse(const PulseNews&) {}
    virtual void Log(const LogNews&) {}
    virtual void Client(const ClientNews&) {}
    virtual void Mount(const MountNews&) {}
    virtual void Mode(const ModeNews&) {}
};

#endif // WXORVALIS_DAEMON_NEWSREADER_H
