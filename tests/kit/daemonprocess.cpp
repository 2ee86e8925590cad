// The headless server as a child process.
#include "tests/kit/daemonprocess.h"

#include <csignal>
#include <cstdlib>
#include <regex>
#include <sstream>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

DaemonProcess::DaemonProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment)
{
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
    {
        ADD_FAILURE() << "cannot make the pipes";
        return;
    }
    m_pid = fork();
    if (m_pid == 0)
    {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        std::vector<char*> argv;
        std::string path = WXORVALIS_DAEMON_PATH;
        argv.push_back(path.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // No display: the server must not need one.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        for (const std::string& variable : environment)
        {
            const std::size_t equals = variable.find('=');
            setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    m_outFd = out[0];
    m_errFd = err[0];
}

DaemonProcess::~DaemonProcess()
{
    if (m_pid > 0)
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_outFd >= 0)
        close(m_outFd);
    if (m_errFd >= 0)
        close(m_errFd);
}

void DaemonProcess::Drain(int ms)
{
    pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    if (poll(fds, 2, ms) <= 0)
        return;
    char buffer[4096];
    for (pollfd& p : fds)
    {
        if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP)))
            continue;
        const ssize_t n = read(p.fd, buffer, sizeof buffer);
        std::string& into = p.fd == m_outFd ? m_out : m_err;
        if (n > 0)
        {
            into.append(buffer, static_cast<std::size_t>(n));
        }
        else
        {
            close(p.fd);
            (p.fd == m_outFd ? m_outFd : m_errFd) = -1;
        }
    }
}

bool DaemonProcess::WaitForText(const std::string& text, int stream, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::string& seen = stream == 1 ? m_out : m_err;
    while (seen.find(text) == std::string::npos)
    {
        if (std::chrono::steady_clock::now() > deadline || (m_outFd < 0 && m_errFd < 0))
        {
            ADD_FAILURE() << "Timed out waiting for '" << text << "'; stdout:\n" << m_out << "stderr:\n" << m_err;
            return false;
        }
        Drain(20);
    }
    return true;
}

unsigned short DaemonProcess::WaitForPort()
{
    if (!WaitForText("Server listening: port "))
        return 0;
    const std::size_t at = m_out.find("Server listening: port ") + 23;
    return static_cast<unsigned short>(std::atoi(m_out.c_str() + at));
}

std::vector<std::string> DaemonProcess::LogLines(int stream) const
{
    // A local ISO 8601 time with milliseconds and the zone's offset, then one blank.
    static const std::regex kStamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d )");
    std::vector<std::string> lines;
    std::istringstream in(stream == 1 ? m_out : m_err);
    for (std::string line; std::getline(in, line);)
    {
        std::smatch match;
        EXPECT_TRUE(std::regex_search(line, match, kStamp)) << "no time stamp: " << line;
        lines.push_back(match.empty() ? line : line.substr(match.length(0)));
    }
    return lines;
}

void DaemonProcess::Signal(int signal)
{
    kill(m_pid, signal);
}

int DaemonProcess::Wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ADD_FAILURE() << "the server did not exit";
            return -1;
        }
        Drain(10);
    }
    m_pid = -1;
    while (m_outFd >= 0 || m_errFd >= 0)
        Drain(100);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
