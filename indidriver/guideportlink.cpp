// The driver's one TCP connection to the guide server.
#include "indidriver/guideportlink.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

GuidePortLink::~GuidePortLink()
{
    Close();
}

bool GuidePortLink::Begin(const std::string& host, unsigned port, std::string& error)
{
    Close();
    // The guide server listens on IPv4 only: a name whose first address is ::1 would be refused.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0)
    {
        error = std::string("cannot resolve \"") + host + "\": " + ::gai_strerror(resolved);
        return false;
    }
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int connected = m_fd < 0 ? -1 : ::connect(m_fd, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    if (connected == 0)
    {
        m_state = State::Open;
        return true;
    }
    if (m_fd >= 0 && errno == EINPROGRESS)
    {
        m_state = State::Connecting;
        return true;
    }
    Fail(std::strerror(errno), error);
    return false;
}

GuidePortLink::State GuidePortLink::Await(std::chrono::milliseconds limit, std::string& error)
{
    if (m_state == State::Closed)
        return m_state;
    pollfd watched{m_fd, static_cast<short>(m_state == State::Connecting ? POLLOUT : POLLIN), 0};
    if (::poll(&watched, 1, static_cast<int>(limit.count())) <= 0)
        return m_state;
    if (m_state == State::Connecting)
    {
        int failure = 0;
        socklen_t len = sizeof failure;
        ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &failure, &len);
        if (failure != 0)
            Fail(std::strerror(failure), error);
        else
            m_state = State::Open;
        return m_state;
    }
    // The server never writes: readable means closed, or bytes this end has no use for.
    char scratch[256];
    const ssize_t n = ::recv(m_fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n == 0)
        Fail("the server closed the connection", error);
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        Fail(std::strerror(errno), error);
    return m_state;
}

bool GuidePortLink::Send(const std::string& bytes, std::string& error)
{
    if (m_state != State::Open)
    {
        error = "not connected";
        return false;
    }
    // MSG_NOSIGNAL: a server gone away must not end the driver with SIGPIPE.
    const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(bytes.size()))
        return true;
    // A frame is far smaller than any socket buffer: one that does not go in whole means
    // the server has stopped reading for good.
    Fail(n < 0 ? std::strerror(errno) : "the server takes no more frames", error);
    return false;
}

void GuidePortLink::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_state = State::Closed;
}

void GuidePortLink::Fail(const std::string& cause, std::string& error)
{
    error = cause;
    Close();
}
