// wxorvalis-guide: checks its whole command line, then connects to the guide server,
// sends its frames (or raw text) and closes.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tools/guideclient.h"

namespace
{
constexpr int kRunFailed = 1;
constexpr int kBadCommandLine = 2;
// An address that never answers would otherwise hold the tool for the system's minutes.
constexpr int kConnectTimeoutMs = 5000;
// A server that stops reading ends the tool rather than hanging it.
constexpr int kSendTimeoutSeconds = 5;

void Complain(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", GuideClient::kProgramName, message.c_str());
}

std::uint64_t ClientClockMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

std::int64_t WallClockMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string Endpoint(const GuideClient::Options& options)
{
    return options.host + " port " + std::to_string(options.port);
}

// Returns a connected, blocking socket, or -1 with `error` set to the errno.
int ConnectTo(const addrinfo& address, int& error)
{
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
    if (fd < 0)
    {
        error = errno;
        return -1;
    }
    // Non-blocking only while connecting, so that the wait can be bounded.
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0)
    {
        if (errno != EINPROGRESS)
        {
            error = errno;
            close(fd);
            return -1;
        }
        pollfd wait{fd, POLLOUT, 0};
        int ready = 0;
        do
            ready = poll(&wait, 1, kConnectTimeoutMs);
        while (ready < 0 && errno == EINTR);
        int soError = ready == 0 ? ETIMEDOUT : ready < 0 ? errno : 0;
        socklen_t length = sizeof soError;
        if (ready > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
            soError = errno;
        if (soError != 0)
        {
            error = soError;
            close(fd);
            return -1;
        }
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Each frame is a command to act on at once; Nagle would hold one back until the
    // previous one is acknowledged.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval sendTimeout{kSendTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    return fd;
}

// Tries every address the host name gives; returns -1 with a message when none answers.
int Connect(const GuideClient::Options& options, std::string& message)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(options.port);
    const int status = getaddrinfo(options.host.c_str(), service.c_str(), &hints, &found);
    if (status != 0)
    {
        message = "cannot resolve host '" + options.host +
                  "': " + (status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status));
        return -1;
    }
    int fd = -1;
    int error = EHOSTUNREACH;
    for (const addrinfo* address = found; address != nullptr && fd < 0; address = address->ai_next)
        fd = ConnectTo(*address, error);
    freeaddrinfo(found);
    if (fd < 0)
        message = "cannot connect to " + Endpoint(options) + ": " + std::strerror(error);
    return fd;
}

// Writes all of `bytes`, however the kernel splits them; false with the errno otherwise.
bool SendAll(int fd, const std::string& bytes, int& error)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        // MSG_NOSIGNAL: a server that has gone away is an error to report, not a SIGPIPE.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            error = errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

int main(int argc, char* argv[])
{
    GuideClient::Options options;
    const std::string error = GuideClient::ParseCommandLine(argc, argv, options);
    if (!error.empty())
    {
        Complain(error);
        return kBadCommandLine;
    }
    if (options.help || options.version)
    {
        std::fputs((options.help ? GuideClient::UsageText() : GuideClient::VersionText()).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : kRunFailed;
    }

    std::string message;
    const int fd = Connect(options, message);
    if (fd < 0)
    {
        Complain(message);
        return kRunFailed;
    }
    int status = 0;
    for (long i = 0; i < options.repeat; ++i)
    {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(options.intervalMs));
        // Stamped just before it goes, so that the server's lateness test sees the real delay.
        const std::string bytes =
            options.raw ? options.rawText : GuideClient::FormatFrame(ClientClockMs(), options.ra, options.de);
        int sendError = 0;
        if (!SendAll(fd, bytes, sendError))
        {
            Complain("lost the connection to " + Endpoint(options) + ": " + std::strerror(sendError));
            status = kRunFailed;
            break;
        }
        if (options.verbose)
            std::fprintf(stderr, "%s\n", GuideClient::SentLine(WallClockMs(), bytes, options).c_str());
    }
    close(fd);
    return status;
}
