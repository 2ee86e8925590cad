// The headless server's outputs: log lines with a time stamp on a stream, and the four
// directions as switches, each told to the server's news with when it happened.
#ifndef WXORVALIS_DAEMON_DAEMONOUTPUTS_H
#define WXORVALIS_DAEMON_DAEMONOUTPUTS_H

#include <cstdio>
#include <string>

#include "server/switchedoutputs.h"

class NewsStream;
class StopSignal;

/// Writes the listener's log to a stream and tells the news of each line and switch.
class DaemonOutputs : public SwitchedOutputs
{
public:
    // `log` null: no log lines.
    DaemonOutputs(std::FILE* log, NewsStream& news, const StopSignal& stop);

    void Log(const wxString& text) override;
    bool AnyOn() const;

private:
    // Once a stop is asked for nothing more goes on; what is on still goes off.
    void Switch(Output output, bool on) override;
    void WriteLine(const std::string& stamp, const std::string& line);

    std::FILE* m_log;
    NewsStream& m_news;
    const StopSignal& m_stop;
    bool m_on[kOutputCount] = {};
};

#endif // WXORVALIS_DAEMON_DAEMONOUTPUTS_H
