// The far end for code that connects rather than listens, and a holder of a port.
#include "tests/kit/testlistener.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/kit/failure.h"

TestListener::TestListener(Mode mode, unsigned short port, in_addr_t address)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A port given by number is usually one another test held a moment ago.
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    bound.sin_addr.s_addr = htonl(address);
    socklen_t length = sizeof bound;
    m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&bound), length) == 0 &&
           (mode == Mode::BoundOnly || ::listen(m_fd, 5) == 0) &&
           ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0;
    if (!m_ok)
        ReportFailure(__FILE__, __LINE__, "cannot set up a listener on port " + std::to_string(port));
    m_port = ntohs(bound.sin_port);
}

TestListener::~TestListener()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TestListener::Listen()
{
    if (::listen(m_fd, 5) == 0)
        return true;
    ReportFailure(__FILE__, __LINE__, "cannot listen on port " + std::to_string(m_port));
    return false;
}

bool TestListener::HasPendingConnection() const
{
    pollfd wait{m_fd, POLLIN, 0};
    return ::poll(&wait, 1, 0) == 1;
}

int TestListener::Accept(std::chrono::milliseconds limit) const
{
    pollfd wait{m_fd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(limit.count())) != 1)
    {
        ReportFailure(__FILE__, __LINE__, "no connection came");
        return -1;
    }
    return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

std::string TestListener::ReceiveAll(std::chrono::milliseconds limit) const
{
    const int client = Accept(limit);
    if (client < 0)
        return {};
    std::string bytes;
    char chunk[256];
    pollfd readable{client, POLLIN, 0};
    while (::poll(&readable, 1, static_cast<int>(limit.count())) == 1)
    {
        const ssize_t n = ::read(client, chunk, sizeof chunk);
        if (n <= 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(client);
    return bytes;
}
