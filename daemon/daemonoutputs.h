// The headless server's outputs: log lines with a time stamp on a stream, and the four
// directions as switches whose on and off times are noted for the record.
#ifndef WXORVALIS_DAEMON_DAEMONOUTPUTS_H
#define WXORVALIS_DAEMON_DAEMONOUTPUTS_H

#include <cstdio>
#include <string>
#include <vector>

#include "daemon/pulserunner.h"
#include "server/switchedoutputs.h"

class WebHub;

/// Writes the listener's log to a stream and times the switching of the four outputs.
class DaemonOutputs : public SwitchedOutputs
{
public:
    // `log` null: no log lines.
    explicit DaemonOutputs(std::FILE* log);

    void Log(const wxString& text) override;

    // The spans of the outputs switched on since the last call, in the order they went on.
    std::vector<OutputSpan> TakeSpans();
    bool AnyOn() const;
    // Every log line and switch also goes to the web page's hub, also with no log stream.
    void SetWeb(WebHub* hub) { m_web = hub; }

private:
    void Switch(Output output, bool on) override;
    void WriteLine(const std::string& stamp, const std::string& line);

    std::FILE* m_log;
    WebHub* m_web = nullptr;
    bool m_on[kOutputCount] = {};
    // Index into m_spans of each output's open span.
    std::size_t m_open[kOutputCount] = {};
    std::vector<OutputSpan> m_spans;
};

#endif // WXORVALIS_DAEMON_DAEMONOUTPUTS_H
