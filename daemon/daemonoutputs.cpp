// The headless server's log lines and output switches.
#include "daemon/daemonoutputs.h"

#include <string>

#include "daemon/stopsignal.h"
#include "daemon/web/webhub.h"
#include "server/clocks.h"

DaemonOutputs::DaemonOutputs(std::FILE* log) : m_log(log)
{
}

// The window's texts carry their own line breaks and blank lines after milestones; here
// each line gets a time stamp and the blank ones, which only space the window's log, go.
void DaemonOutputs::Log(const wxString& text)
{
    if (!m_log && !m_web)
        return;
    const std::string stamp = LocalIsoTime(WallMicros());
    const std::string utf8 = text.utf8_string();
    std::size_t begin = 0;
    while (begin < utf8.size())
    {
        std::size_t end = utf8.find('\n', begin);
        if (end == std::string::npos)
            end = utf8.size();
        if (end > begin)
            WriteLine(stamp, utf8.substr(begin, end - begin));
        begin = end + 1;
    }
    if (m_log)
        std::fflush(m_log);
}

void DaemonOutputs::WriteLine(const std::string& stamp, const std::string& line)
{
    if (m_log)
        std::fprintf(m_log, "%s %s\n", stamp.c_str(), line.c_str());
    if (m_web)
        m_web->Log(stamp + " " + line, WallMicros());
}

void DaemonOutputs::Switch(Output output, bool on)
{
    // Once a stop is asked for nothing more goes on; what is on still goes off.
    const std::size_t index = OutputIndex(output);
    if (on == m_on[index] || (on && StopSignal::Requested()))
        return;
    m_on[index] = on;
    const long long now = MonotonicMicros();
    // The page is handed the switch without waiting for it (the hub's intake only).
    if (m_web)
        m_web->Switch(output, on, now, WallMicros());
    if (on)
    {
        m_open[index] = m_spans.size();
        m_spans.push_back(OutputSpan{output, now, 0});
    }
    else
    {
        m_spans[m_open[index]].offUs = now;
    }
}

std::vector<OutputSpan> DaemonOutputs::TakeSpans()
{
    std::vector<OutputSpan> spans;
    spans.swap(m_spans);
    return spans;
}

bool DaemonOutputs::AnyOn() const
{
    for (bool on : m_on)
        if (on)
            return true;
    return false;
}
