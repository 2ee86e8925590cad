// What every benchmark shares, with no toolkit in it.
#include "bench/measure.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace
{
std::int64_t ReadClock(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

const std::int64_t g_epochNs = ReadClock(CLOCK_MONOTONIC);
} // namespace

namespace bench
{
std::int64_t NowNs()
{
    return ReadClock(CLOCK_MONOTONIC);
}

std::int64_t ProcessCpuNs()
{
    return ReadClock(CLOCK_PROCESS_CPUTIME_ID);
}

std::int64_t ThreadCpuNs()
{
    return ReadClock(CLOCK_THREAD_CPUTIME_ID);
}

long RssBytes()
{
    long size = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

double TimedSleepMs(int ms)
{
    timespec span{ms / 1000, (ms % 1000) * 1000000L};
    const std::int64_t t0 = NowNs();
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &span, &span) == EINTR)
    {
    }
    return (NowNs() - t0) / 1e6;
}

void SleepUs(long us)
{
    timespec span{us / 1000000, (us % 1000000) * 1000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &span, &span) == EINTR)
    {
    }
}

Summary Summarise(std::vector<double> values)
{
    Summary s;
    s.n = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    // Nearest rank: with fewer than 100 samples the 99th percentile is the maximum.
    const std::size_t rank = static_cast<std::size_t>(std::ceil(0.99 * n));
    s.p99 = values[std::max<std::size_t>(rank, 1) - 1];
    s.max = values.back();
    s.min = values.front();
    double sum = 0;
    for (double v : values)
        sum += v;
    s.mean = sum / n;
    return s;
}

void Json::Key(const std::string& key)
{
    if (!m_first.empty())
    {
        if (!m_first.back())
            m_text += ",";
        m_first.back() = false;
    }
    if (!key.empty())
        m_text += "\"" + key + "\":";
}

Json& Json::Begin(const std::string& key)
{
    Key(key);
    m_text += "{";
    m_first.push_back(true);
    return *this;
}

Json& Json::End()
{
    m_text += "}";
    m_first.pop_back();
    return *this;
}

Json& Json::Num(const std::string& key, double value)
{
    Key(key);
    char text[64];
    if (std::isfinite(value))
        std::snprintf(text, sizeof text, "%.6g", value);
    else
        std::snprintf(text, sizeof text, "null");
    m_text += text;
    return *this;
}

Json& Json::Int(const std::string& key, long long value)
{
    Key(key);
    m_text += std::to_string(value);
    return *this;
}

Json& Json::Str(const std::string& key, const std::string& value)
{
    Key(key);
    m_text += "\"" + value + "\"";
    return *this;
}

Json& Json::Stats(const std::string& key, const Summary& s)
{
    Begin(key);
    Int("n", static_cast<long long>(s.n));
    Num("median", s.median);
    Num("p99", s.p99);
    Num("max", s.max);
    Num("min", s.min);
    Num("mean", s.mean);
    return End();
}

bool Json::WriteTo(const std::string& path) const
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::fputs(m_text.c_str(), f);
    std::fputc('\n', f);
    return std::fclose(f) == 0;
}

Client::~Client()
{
    Close();
}

bool Client::Connect(unsigned short port)
{
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        Close();
        return false;
    }
    return true;
}

bool Client::Send(const char* bytes, std::size_t len)
{
    while (len > 0)
    {
        const ssize_t n = ::send(m_fd, bytes, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

void Client::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::uint32_t StampNow()
{
    // Milliseconds since the process started: eight digits last 27 hours.
    return static_cast<std::uint32_t>(((NowNs() - g_epochNs) / 1000000 + 1) % 100000000);
}

std::string MakeFrame(int ra, int de)
{
    char frame[32];
    std::snprintf(frame, sizeof frame, "M%08uR%05dD%05d", StampNow(), ra, de);
    return std::string(frame, 21);
}

void Say(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fflush(stderr);
}
} // namespace bench
