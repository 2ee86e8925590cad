// The headless server as a child process.
#include "tests/kit/daemonprocess.h"

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/kit/textshape.h"

namespace
{
ChildProcess::Options DaemonOptions(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                                    const std::vector<std::string>& launcher)
{
    ChildProcess::Options options;
    options.argv = launcher;
    options.searchPath = !launcher.empty();
    // The built server, through the emulator when it was built for another machine.
    options.argv.insert(options.argv.end(), {WXORVALIS_DAEMON_COMMAND});
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    // No display: the server must not need one.
    options.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.setEnvironment = environment;
    options.out = ChildProcess::Stream::Pipe;
    options.err = ChildProcess::Stream::Pipe;
    return options;
}
} // namespace

DaemonProcess::DaemonProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                             const std::vector<std::string>& launcher)
    : m_child(DaemonOptions(args, environment, launcher))
{
}

DaemonProcess::~DaemonProcess() = default;

bool DaemonProcess::WaitForText(const std::string& text, int stream, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::string& seen = stream == 1 ? Out() : Err();
    while (seen.find(text) == std::string::npos)
    {
        if (std::chrono::steady_clock::now() > deadline || !m_child.OutputOpen())
        {
            ADD_FAILURE() << "Timed out waiting for '" << text << "'; stdout:\n" << Out() << "stderr:\n" << Err();
            return false;
        }
        m_child.Read(std::chrono::milliseconds(20));
    }
    return true;
}

unsigned short DaemonProcess::WaitForPort(int stream)
{
    if (!WaitForText("Server listening: port ", stream))
        return 0;
    const std::string& seen = stream == 1 ? Out() : Err();
    const std::size_t at = seen.find("Server listening: port ") + 23;
    return static_cast<unsigned short>(std::atoi(seen.c_str() + at));
}

std::vector<nlohmann::json> DaemonProcess::RecordLines() const
{
    std::vector<nlohmann::json> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = Out().find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(nlohmann::json::parse(Out().substr(begin, end - begin)));
    return lines;
}

unsigned short DaemonProcess::WaitForWebPort()
{
    const std::string line = "Web page: http://";
    if (!WaitForText(line))
        return 0;
    const std::size_t at = Out().find(':', Out().find(line) + line.size()) + 1;
    return static_cast<unsigned short>(std::atoi(Out().c_str() + at));
}

std::vector<std::string> DaemonProcess::LogLines(int stream) const
{
    // A local ISO 8601 time with milliseconds and the zone's offset, then one blank.
    const std::string stamp = std::string(kIsoStampShape) + " ";
    std::vector<std::string> lines;
    std::istringstream in(stream == 1 ? Out() : Err());
    for (std::string line; std::getline(in, line);)
    {
        const bool stamped = StartsWithShape(line, stamp);
        EXPECT_TRUE(stamped) << "no time stamp: " << line;
        lines.push_back(stamped ? line.substr(stamp.size()) : line);
    }
    return lines;
}

void DaemonProcess::Signal(int signal)
{
    m_child.Signal(signal);
}

int DaemonProcess::Wait(std::chrono::milliseconds limit)
{
    if (!m_child.WaitForExit(limit))
    {
        ADD_FAILURE() << "the server did not exit";
        return -1;
    }
    while (m_child.OutputOpen())
        m_child.Read(std::chrono::milliseconds(100));
    return m_child.ExitStatus();
}
