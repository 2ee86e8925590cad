// The headless server's log lines and output switches.
#include "daemon/daemonoutputs.h"

#include <string>

#include "daemon/newsstream.h"
#include "daemon/stopsignal.h"
#include "server/clocks.h"

DaemonOutputs::DaemonOutputs(std::FILE* log, NewsStream& news, const StopSignal& stop)
    : m_log(log), m_news(news), m_stop(stop)
{
}

// The window's texts carry their own line breaks and blank lines after milestones; here
// each line gets a time stamp and the blank ones, which only space the window's log, go.
void DaemonOutputs::Log(const wxString& text)
{
    if (!m_log && !m_news.HasReaders())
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
    if (m_news.HasReaders())
        m_news.Log(LogNews{stamp + " " + line, WallMicros()});
}

void DaemonOutputs::Switch(Output output, bool on)
{
    const std::size_t index = OutputIndex(output);
    if (on == m_on[index] || (on && m_stop.Requested()))
        return;
    m_on[index] = on;
    // The page is handed the switch without waiting for it (the hub's intake only), and
    // the pulse's runner keeps its span from the same moment.
    m_news.Switch(SwitchNews{output, on, MonotonicMicros(), WallMicros()});
}

bool DaemonOutputs::AnyOn() const
{
    for (bool on : m_on)
        if (on)
            return true;
    return false;
}
