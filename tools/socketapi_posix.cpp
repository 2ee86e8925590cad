// The guide client's socket calls on POSIX sockets.
#include "tools/socketapi.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
int ToFd(SocketApi::Handle s)
{
    return static_cast<int>(s);
}
} // namespace

void SocketApi::Start()
{
}

bool SocketApi::Resolve(const std::string& host, std::uint16_t port, std::vector<Address>& found, std::string& cause)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (status != 0)
    {
        cause = status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
        return false;
    }
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next)
    {
        const char* bytes = reinterpret_cast<const char*>(a->ai_addr);
        found.push_back({a->ai_family, a->ai_socktype, a->ai_protocol, std::vector<char>(bytes, bytes + a->ai_addrlen)});
    }
    freeaddrinfo(list);
    return true;
}

SocketApi::Handle SocketApi::OpenNonBlocking(const Address& address, int& error)
{
    const int s = socket(address.family, address.type | SOCK_CLOEXEC | SOCK_NONBLOCK, address.protocol);
    if (s < 0)
    {
        error = errno;
        return kNone;
    }
    return s;
}

bool SocketApi::StartConnect(Handle s, const Address& address, int& error)
{
    if (connect(ToFd(s), reinterpret_cast<const sockaddr*>(address.bytes.data()),
                static_cast<socklen_t>(address.bytes.size())) == 0 || errno == EINPROGRESS)
        return true;
    error = errno;
    return false;
}

int SocketApi::FinishConnect(Handle s, int timeoutMs)
{
    pollfd wait{ToFd(s), POLLOUT, 0};
    int ready = 0;
    do
        ready = poll(&wait, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready == 0)
        return ETIMEDOUT;
    if (ready < 0)
        return errno;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(ToFd(s), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

void SocketApi::MakeBlocking(Handle s, int sendTimeoutSeconds)
{
    const int fd = ToFd(s);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval sendTimeout{sendTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

long SocketApi::SendSome(Handle s, const char* data, std::size_t size, int& error)
{
    for (;;)
    {
        // MSG_NOSIGNAL: a server that has gone away is an error to report, not a SIGPIPE.
        const ssize_t n = send(ToFd(s), data, size, MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR)
        {
            error = errno;
            return -1;
        }
    }
}

void SocketApi::Close(Handle s)
{
    close(ToFd(s));
}

bool SocketApi::Refused(int error)
{
    return error == ECONNREFUSED;
}

int SocketApi::Unreachable()
{
    return EHOSTUNREACH;
}

int SocketApi::SendFailure(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK ? ETIMEDOUT : error;
}

std::string SocketApi::Cause(int error)
{
    return std::strerror(error);
}
