// Debian's indiserver with simulator drivers, on a loopback port of its own.
#include "tests/kit/indisimulator.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
sockaddr_in Loopback(unsigned port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool Accepts(unsigned port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}
} // namespace

IndiSimulator::IndiSimulator(std::vector<std::string> drivers) : m_drivers(std::move(drivers)), m_port(FreePort())
{
    // Drivers keep their settings under $HOME/.indi: each server gets a home of its own,
    // so that tests running side by side never share one.
    char pattern[] = "/tmp/indisim-XXXXXX";
    m_home = ::mkdtemp(pattern);
}

IndiSimulator::~IndiSimulator()
{
    Kill();
    std::error_code ignored;
    std::filesystem::remove_all(m_home, ignored);
}

unsigned IndiSimulator::FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t len = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool IndiSimulator::Start()
{
    const std::string port = std::to_string(m_port);
    const std::string log = m_home + "/indiserver.log";
    std::string local = m_home + "/indiserver";
    m_pid = ::fork();
    if (m_pid == 0)
    {
        ::setpgid(0, 0);
        ::setenv("HOME", m_home.c_str(), 1);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        // Every indiserver also binds an abstract local socket, one name for the whole
        // machine unless told otherwise: without -u only one server could run at a time.
        std::vector<char*> argv{const_cast<char*>("indiserver"), const_cast<char*>("-p"),
                                const_cast<char*>(port.c_str()), const_cast<char*>("-u"), local.data()};
        for (std::string& driver : m_drivers)
            argv.push_back(driver.data());
        argv.push_back(nullptr);
        ::execvp("indiserver", argv.data());
        ::_exit(127);
    }
    ::setpgid(m_pid, m_pid);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit)
    {
        if (Accepts(m_port))
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
        {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void IndiSimulator::Kill()
{
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void IndiSimulator::Pause()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGSTOP);
}

void IndiSimulator::Resume()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGCONT);
}
