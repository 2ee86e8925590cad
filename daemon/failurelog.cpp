// One line a second for invalid readings.
#include "daemon/failurelog.h"

#include <string>
#include <utility>

#include "server/clocks.h"
#include "server/guideoutputs.h"
#include "server/kestrin.h"

FailureLog::FailureLog(GuideOutputs& outputs, RepeatFolder::Clock clock, const char* line)
    : m_outputs(outputs), m_line(line ? line : kInputFailedLine), m_folder(std::move(clock))
{
}

// The run never ends: a valid frame or a new connection between pieces of junk must not
// let the next piece write a line at once.
bool FailureLog::Add(unsigned long readings, unsigned connection, long long sinceWallUs)
{
    if (m_waiting == 0)
    {
        m_firstConnection = connection;
        m_sinceUs = sinceWallUs;
    }
    m_lastConnection = connection;
    if (!m_folder.Admit())
    {
        m_waiting += readings;
        return false;
    }
    m_folder.TakeFolded();
    Write(m_waiting + readings, m_waiting == 0 && readings == 1);
    m_waiting = 0;
    return true;
}

void FailureLog::Flush()
{
    if (m_waiting == 0)
        return;
    m_folder.Flush();
    Write(m_waiting, false);
    m_waiting = 0;
}

void FailureLog::Write(unsigned long readings, bool alone)
{
    if (alone)
    {
        m_outputs.Log(m_line);
        return;
    }
    std::string line(m_line);
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    line += " " + std::to_string(readings) + (readings == 1 ? " more time" : " more times");
    // Readings name their connections and since when; accepts have no connection.
    if (m_firstConnection != 0)
    {
        const std::string connections = m_firstConnection == m_lastConnection
                                            ? "connection " + std::to_string(m_lastConnection)
                                            : "connections " + std::to_string(m_firstConnection) + " to " +
                                                  std::to_string(m_lastConnection);
        // The time of day as the log's stamps write it.
        line += " (" + connections + ", since " + LocalIsoTime(m_sinceUs).substr(11, 12) + ")";
    }
    m_outputs.Log(line + "\n");
}
