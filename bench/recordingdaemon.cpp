// The built wxorvalisd under a benchmark.
#include "bench/recordingdaemon.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "bench/measure.h"

using namespace bench;

namespace
{
ChildProcess::Options Options(const std::string& program, const std::string& record,
                              const std::vector<std::string>& args)
{
    ChildProcess::Options options;
    options.argv = {program, "--port", "0", "--record", record};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.out = ChildProcess::Stream::Pipe;
    return options;
}
} // namespace

RecordingDaemon::RecordingDaemon(const std::string& program, const std::string& record,
                                 const std::vector<std::string>& args)
    : m_record(record), m_child(Options(program, record, args))
{
}

RecordingDaemon::~RecordingDaemon()
{
    m_child.Stop(SIGTERM);
    std::remove(m_record.c_str());
}

unsigned short RecordingDaemon::PortAfter(const std::string& text)
{
    const std::int64_t end = NowNs() + 5000000000LL;
    const auto lineIn = [&] {
        const std::size_t at = m_child.Out().find(text);
        return at != std::string::npos && m_child.Out().find('\n', at) != std::string::npos;
    };
    while (!lineIn() && m_child.OutputOpen() && NowNs() < end)
        m_child.Read(std::chrono::milliseconds(100));
    const std::size_t at = m_child.Out().find(text);
    return at == std::string::npos ? 0 : static_cast<unsigned short>(std::stoi(m_child.Out().substr(at + text.size())));
}

bool RecordingDaemon::Line(std::size_t n, int timeoutMs, nlohmann::json& line)
{
    const std::int64_t end = NowNs() + timeoutMs * 1000000LL;
    while (NowNs() < end)
    {
        std::ifstream in(m_record);
        std::string text;
        std::size_t count = 0;
        while (std::getline(in, text) && ++count < n)
            ;
        // A line without its line break is still being written.
        if (count == n && in && !in.eof())
        {
            line = nlohmann::json::parse(text);
            return true;
        }
        SleepUs(1000);
    }
    return false;
}
