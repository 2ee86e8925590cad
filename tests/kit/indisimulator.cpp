// Debian's indiserver with simulator drivers, on a loopback port of its own.
#include "tests/kit/indisimulator.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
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
    // Below the system's ephemeral range: a port asked of the system with bind(0) is one
    // it also hands to outgoing connections, and the tests beside this one open thousands
    // of them, so such a port was now and then taken again before indiserver bound it.
    constexpr unsigned kFirst = 20000, kCount = 12000;
    std::random_device seed;
    std::mt19937 pick(seed());
    for (;;)
    {
        const unsigned port = kFirst + pick() % kCount;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = Loopback(port);
        const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (free)
            return port;
    }
}

bool IndiSimulator::Start()
{
    ChildProcess::Options options;
    // Every indiserver also binds an abstract local socket, one name for the whole
    // machine unless told otherwise: without -u only one server could run at a time.
    options.argv = {"indiserver", "-p", std::to_string(m_port), "-u", m_home + "/indiserver"};
    options.argv.insert(options.argv.end(), m_drivers.begin(), m_drivers.end());
    options.searchPath = true;
    options.setEnvironment = {"HOME=" + m_home};
    options.out = ChildProcess::Stream::File;
    options.err = ChildProcess::Stream::File;
    options.file = m_home + "/indiserver.log";
    // The drivers are the server's children: a group of their own is killed with it.
    options.ownGroup = true;
    m_server = std::make_unique<ChildProcess>(options);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_server->Started() && std::chrono::steady_clock::now() < limit)
    {
        if (Accepts(m_port))
            return true;
        if (m_server->Exited())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void IndiSimulator::Kill()
{
    m_server.reset();
}

void IndiSimulator::Pause()
{
    if (m_server)
        m_server->Signal(SIGSTOP);
}

void IndiSimulator::Resume()
{
    if (m_server)
        m_server->Signal(SIGCONT);
}
