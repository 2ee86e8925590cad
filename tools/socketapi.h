// The guide client's calls of the system's socket API, in the words its connection needs:
// one file for POSIX sockets and one for Winsock, the one CMake builds. Failures are the
// system's codes, told in the same words on either system.
#ifndef WXORVALIS_TOOLS_SOCKETAPI_H
#define WXORVALIS_TOOLS_SOCKETAPI_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace SocketApi
{
using Handle = std::intptr_t;
constexpr Handle kNone = -1;

/// One address a host name gives, as the system's resolver gave it.
struct Address
{
    int family = 0;
    int type = 0;
    int protocol = 0;
    std::vector<char> bytes; // the system's sockaddr
};

// Before the first call; any number of times.
void Start();
// Every address of `host` for `port`; false with the resolver's cause.
bool Resolve(const std::string& host, std::uint16_t port, std::vector<Address>& found, std::string& cause);

// A socket that connects without blocking, or kNone with `error` set.
Handle OpenNonBlocking(const Address& address, int& error);
// Starts connecting: true when connected or on the way, false with `error` set.
bool StartConnect(Handle s, const Address& address, int& error);
// Waits up to `timeoutMs` for the connect to end: 0 when it succeeded, else the cause's code.
int FinishConnect(Handle s, int timeoutMs);
// Blocking from now on, each send bounded by `sendTimeoutSeconds`, and no Nagle delay:
// each frame is a command to act on at once.
void MakeBlocking(Handle s, int sendTimeoutSeconds);
// Writes some of `data`: how much, or -1 with `error` set (never for an interruption).
long SendSome(Handle s, const char* data, std::size_t size, int& error);
void Close(Handle s);

// The causes the connection tells apart, and the words for any code.
bool Refused(int error);
int Unreachable();
// The cause of a failed send, a timed-out one as the code that Cause() words as a timeout.
int SendFailure(int error);
std::string Cause(int error);
} // namespace SocketApi

#endif // WXORVALIS_TOOLS_SOCKETAPI_H
