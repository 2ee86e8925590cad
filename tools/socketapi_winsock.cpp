// The guide client's socket calls on Winsock.
#include "tools/socketapi.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace
{
SOCKET ToSocket(SocketApi::Handle s)
{
    return static_cast<SOCKET>(s);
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
} // namespace

void SocketApi::Start()
{
    static WinsockSession session;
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
        cause = Cause(status);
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
    const SOCKET s = socket(address.family, address.type, address.protocol);
    if (s == INVALID_SOCKET)
    {
        error = WSAGetLastError();
        return kNone;
    }
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    return static_cast<Handle>(s);
}

bool SocketApi::StartConnect(Handle s, const Address& address, int& error)
{
    if (connect(ToSocket(s), reinterpret_cast<const sockaddr*>(address.bytes.data()),
                static_cast<int>(address.bytes.size())) == 0 || WSAGetLastError() == WSAEWOULDBLOCK)
        return true;
    error = WSAGetLastError();
    return false;
}

int SocketApi::FinishConnect(Handle s, int timeoutMs)
{
    WSAPOLLFD wait{ToSocket(s), POLLOUT, 0};
    const int ready = WSAPoll(&wait, 1, timeoutMs);
    if (ready == 0)
        return WSAETIMEDOUT;
    if (ready < 0)
        return WSAGetLastError();
    int error = 0;
    int length = sizeof error;
    if (getsockopt(ToSocket(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return WSAGetLastError();
    return error;
}

void SocketApi::MakeBlocking(Handle s, int sendTimeoutSeconds)
{
    u_long off = 0;
    ioctlsocket(ToSocket(s), FIONBIO, &off);
    const DWORD sendTimeoutMs = static_cast<DWORD>(sendTimeoutSeconds) * 1000;
    setsockopt(ToSocket(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeoutMs), sizeof sendTimeoutMs);
    int one = 1;
    setsockopt(ToSocket(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

long SocketApi::SendSome(Handle s, const char* data, std::size_t size, int& error)
{
    const int n = send(ToSocket(s), data, static_cast<int>(size), 0);
    if (n == SOCKET_ERROR)
    {
        error = WSAGetLastError();
        return -1;
    }
    return n;
}

void SocketApi::Close(Handle s)
{
    closesocket(ToSocket(s));
}

bool SocketApi::Refused(int error)
{
    return error == WSAECONNREFUSED;
}

int SocketApi::Unreachable()
{
    return WSAEHOSTUNREACH;
}

int SocketApi::SendFailure(int error)
{
    return error == WSAEWOULDBLOCK ? WSAETIMEDOUT : error;
}

// Winsock's codes in the words that glibc's strerror gives the same failures, so that a
// script or a user reads the same message on either system; others in the system's own.
std::string SocketApi::Cause(int error)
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
