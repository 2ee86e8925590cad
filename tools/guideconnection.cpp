// The guide client's connection to the guide server.
#include "tools/guideconnection.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tools/guideclient.h"

namespace
{
// An address that never answers would otherwise hold the tool for the system's minutes.
constexpr int kConnectTimeoutMs = 5000;
// A server that stops reading ends the tool rather than hanging it.
constexpr int kSendTimeoutSeconds = 5;

std::string Endpoint(const std::string& host, std::uint16_t port)
{
    return host + " port " + std::to_string(port);
}

#if defined(_WIN32)
using Socket = SOCKET;
constexpr Socket kBad = INVALID_SOCKET;

// Winsock's codes in the words that glibc's strerror gives the same failures, so that a
// script or a user reads the same message on either system; others in the system's own.
std::string Cause(int error)
{
    switch (error)
    {
    case WSAECONNREFUSED:
        return "Connection refused";
    case WSAETIMEDOUT:
        return "Connection timed out";
    case WSAEHOSTUNREACH:
        return "No route to host";
    case WSAENETUNREACH:
        return "Network is unreachable";
    case WSAECONNRESET:
        return "Connection reset by peer";
    case WSAECONNABORTED:
        return "Software caused connection abort";
    case WSAESHUTDOWN:
        return "Broken pipe";
    case WSAHOST_NOT_FOUND:
        return "Name or service not known";
    case WSATRY_AGAIN:
        return "Temporary failure in name resolution";
    default:
        break;
    }
    char text[256] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    std::string cause(text, length);
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r' || cause.back() == '.'))
        cause.pop_back();
    return cause.empty() ? "error " + std::to_string(error) : cause;
}

int LastError()
{
    return WSAGetLastError();
}

void CloseSocket(Socket s)
{
    closesocket(s);
}

/// Winsock wants its start before the first call and its cleanup after the last.
class WinsockSession
{
public:
    WinsockSession()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockSession() { WSACleanup(); }
};

void StartSockets()
{
    static WinsockSession session;
}

Socket OpenNonBlocking(const addrinfo& address)
{
    const Socket s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    u_long on = 1;
    if (s != kBad)
        ioctlsocket(s, FIONBIO, &on);
    return s;
}

bool ConnectPending()
{
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

void MakeBlocking(Socket s)
{
    u_long off = 0;
    ioctlsocket(s, FIONBIO, &off);
    const DWORD sendTimeoutMs = kSendTimeoutSeconds * 1000;
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeoutMs), sizeof sendTimeoutMs);
}

int PollOut(Socket s, int timeoutMs)
{
    WSAPOLLFD wait{s, POLLOUT, 0};
    return WSAPoll(&wait, 1, timeoutMs);
}

int SendSome(Socket s, const char* data, std::size_t size)
{
    return send(s, data, static_cast<int>(size), 0);
}

bool Interrupted()
{
    return false;
}

int TimedOut()
{
    return WSAETIMEDOUT;
}

int Unreachable()
{
    return WSAEHOSTUNREACH;
}

bool Refused(int error)
{
    return error == WSAECONNREFUSED;
}

bool SendTimedOut(int error)
{
    return error == WSAETIMEDOUT || error == WSAEWOULDBLOCK;
}

std::string ResolveCause(int status)
{
    return Cause(status);
}
#else
using Socket = int;
constexpr Socket kBad = -1;

std::string Cause(int error)
{
    return std::strerror(error);
}

int LastError()
{
    return errno;
}

void CloseSocket(Socket s)
{
    close(s);
}

void StartSockets()
{
}

Socket OpenNonBlocking(const addrinfo& address)
{
    return socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
}

bool ConnectPending()
{
    return errno == EINPROGRESS;
}

void MakeBlocking(Socket s)
{
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);
    timeval sendTimeout{kSendTimeoutSeconds, 0};
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
}

int PollOut(Socket s, int timeoutMs)
{
    pollfd wait{s, POLLOUT, 0};
    return poll(&wait, 1, timeoutMs);
}

int SendSome(Socket s, const char* data, std::size_t size)
{
    // MSG_NOSIGNAL: a server that has gone away is an error to report, not a SIGPIPE.
    return static_cast<int>(send(s, data, size, MSG_NOSIGNAL));
}

bool Interrupted()
{
    return errno == EINTR;
}

int TimedOut()
{
    return ETIMEDOUT;
}

int Unreachable()
{
    return EHOSTUNREACH;
}

bool Refused(int error)
{
    return error == ECONNREFUSED;
}

bool SendTimedOut(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

std::string ResolveCause(int status)
{
    return status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
}
#endif

// Returns a connected, blocking socket, or kBad with `error` set to the system's code.
Socket ConnectTo(const addrinfo& address, int& error)
{
    const Socket s = OpenNonBlocking(address);
    if (s == kBad)
    {
        error = LastError();
        return kBad;
    }
    // Non-blocking only while connecting, so that the wait can be bounded.
    if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0)
    {
        if (!ConnectPending())
        {
            error = LastError();
            CloseSocket(s);
            return kBad;
        }
        int ready = 0;
        do
            ready = PollOut(s, kConnectTimeoutMs);
        while (ready < 0 && Interrupted());
        int soError = ready == 0 ? TimedOut() : ready < 0 ? LastError() : 0;
        socklen_t length = sizeof soError;
        if (ready > 0 && getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) != 0)
            soError = LastError();
        if (soError != 0)
        {
            error = soError;
            CloseSocket(s);
            return kBad;
        }
    }
    MakeBlocking(s);
    // Each frame is a command to act on at once; Nagle would hold one back until the
    // previous one is acknowledged.
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return s;
}
} // namespace

GuideConnection::GuideConnection(const std::string& host, std::uint16_t port, long waitSeconds,
                                 std::string& message)
{
    StartSockets();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0)
    {
        message = "cannot resolve host '" + host + "': " + ResolveCause(status);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    Socket s = kBad;
    int error = Unreachable();
    for (;;)
    {
        bool refused = false;
        for (const addrinfo* address = found; address != nullptr && s == kBad; address = address->ai_next)
        {
            s = ConnectTo(*address, error);
            refused = refused || (s == kBad && Refused(error));
        }
        if (s != kBad || !refused || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(GuideClient::kWaitRetryMs));
    }
    freeaddrinfo(found);
    if (s == kBad)
    {
        message = "cannot connect to " + Endpoint(host, port) + ": " + Cause(error);
        if (waitSeconds > 0 && Refused(error))
            message += " (waited " + std::to_string(waitSeconds) + " s)";
        return;
    }
    m_socket = static_cast<std::intptr_t>(s);
}

GuideConnection::~GuideConnection()
{
    if (IsOpen())
        CloseSocket(static_cast<Socket>(m_socket));
}

bool GuideConnection::SendAll(const std::string& bytes, std::string& cause)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        const int n = SendSome(static_cast<Socket>(m_socket), bytes.data() + sent, bytes.size() - sent);
        if (n < 0)
        {
            if (Interrupted())
                continue;
            const int error = LastError();
            cause = Cause(SendTimedOut(error) ? TimedOut() : error);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}
