// wxorvalis-guide: checks its whole command line, then connects to the guide server,
// sends its frames (or raw text, or a frame for each line of standard input) and closes.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/timespecs.h"
#include "tools/guideclient.h"

namespace
{
constexpr int kRunFailed = 1;
constexpr int kBadInput = 2; // a bad command line or a bad --stdin line
// An address that never answers would otherwise hold the tool for the system's minutes.
constexpr int kConnectTimeoutMs = 5000;
// A server that stops reading ends the tool rather than hanging it.
constexpr int kSendTimeoutSeconds = 5;

void Complain(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", GuideClient::kProgramName, message.c_str());
}

// Frames are stamped and repeated frames scheduled on this one clock, so that stamps lie
// exactly as far apart as the schedule.
timespec ClientClock()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

std::uint64_t Ms(const timespec& time)
{
    return static_cast<std::uint64_t>(time.tv_sec) * 1000u + static_cast<std::uint64_t>(time.tv_nsec) / 1000000u;
}

void SleepUntil(const timespec& start, long long afterMs)
{
    const timespec deadline = AddMilliseconds(start, afterMs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
    {
    }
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

// Tries every address the host name gives, and with --wait tries them again while one
// refuses: a server that was just started is not listening yet. Returns -1 with a message
// when none answers.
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
    const std::uint64_t deadlineMs = Ms(ClientClock()) + static_cast<std::uint64_t>(options.waitSeconds) * 1000u;
    int fd = -1;
    int error = EHOSTUNREACH;
    for (;;)
    {
        bool refused = false;
        for (const addrinfo* address = found; address != nullptr && fd < 0; address = address->ai_next)
        {
            fd = ConnectTo(*address, error);
            refused = refused || (fd < 0 && error == ECONNREFUSED);
        }
        if (fd >= 0 || !refused || Ms(ClientClock()) >= deadlineMs)
            break;
        const timespec pause{0, GuideClient::kWaitRetryMs * 1000000};
        nanosleep(&pause, nullptr);
    }
    freeaddrinfo(found);
    if (fd < 0)
    {
        message = "cannot connect to " + Endpoint(options) + ": " + std::strerror(error);
        if (options.waitSeconds > 0 && error == ECONNREFUSED)
            message += " (waited " + std::to_string(options.waitSeconds) + " s)";
    }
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
// Sends `bytes` and, when asked, tells of it as the frame `shown` asks; false, having
// complained, when the connection is lost.
bool Send(int fd, const std::string& bytes, const GuideClient::Options& shown)
{
    int error = 0;
    if (!SendAll(fd, bytes, error))
    {
        Complain("lost the connection to " + Endpoint(shown) + ": " + std::strerror(error));
        return false;
    }
    if (shown.verbose)
        std::fprintf(stderr, "%s\n", GuideClient::SentLine(WallClockMs(), bytes, shown).c_str());
    return true;
}

// Frame i goes at i intervals after the first: a frame held up (a slow send, a long
// wakeup) does not push back the ones after it, so --interval 1 sends 1000 a second.
int SendRepeated(int fd, const GuideClient::Options& options)
{
    const timespec start = ClientClock();
    for (long i = 0; i < options.repeat; ++i)
    {
        if (i > 0)
            SleepUntil(start, static_cast<long long>(i) * options.intervalMs);
        // Stamped just before it goes, so that the server's lateness test sees the real delay.
        const std::uint64_t clockMs = i == 0 ? Ms(start) : Ms(ClientClock());
        const std::string bytes =
            options.raw ? options.rawText
                        : FormatGuideFrame(GuideClient::StampClockMs(options, Ms(start), clockMs),
                                                   options.ra, options.de);
        if (!Send(fd, bytes, options))
            return kRunFailed;
    }
    return 0;
}

// Each line's frame goes as soon as the line is read; nothing after a bad line is read.
int SendLines(int fd, const GuideClient::Options& options)
{
    char* text = nullptr;
    std::size_t capacity = 0;
    long number = 0;
    std::uint64_t firstClockMs = 0;
    bool first = true;
    int status = 0;
    ssize_t length = 0;
    while (status == 0 && (length = getline(&text, &capacity, stdin)) >= 0)
    {
        ++number;
        std::string line(text, static_cast<std::size_t>(length));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        const GuideClient::InputLine input = GuideClient::ParseInputLine(line);
        if (!input.error.empty())
        {
            Complain("standard input line " + std::to_string(number) + ": " + input.error);
            status = kBadInput;
        }
        else if (!input.blank)
        {
            const std::uint64_t clockMs = Ms(ClientClock());
            if (first)
                firstClockMs = clockMs;
            first = false;
            GuideClient::Options shown = options;
            shown.ra = input.ra;
            shown.de = input.de;
            const std::string frame =
                FormatGuideFrame(GuideClient::StampClockMs(options, firstClockMs, clockMs), input.ra, input.de);
            if (!Send(fd, frame, shown))
                status = kRunFailed;
        }
    }
    if (status == 0 && std::ferror(stdin))
    {
        Complain(std::string("cannot read standard input: ") + std::strerror(errno));
        status = kRunFailed;
    }
    std::free(text);
    return status;
}
} // namespace

int main(int argc, char* argv[])
{
    GuideClient::Options options;
    const std::string error = GuideClient::ParseCommandLine(argc, argv, options);
    if (!error.empty())
    {
        Complain(error);
        return kBadInput;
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
    const int status = options.fromStdin ? SendLines(fd, options) : SendRepeated(fd, options);
    close(fd);
    return status;
}
