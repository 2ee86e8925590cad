// What every benchmark shares, with no toolkit in it.
#include "bench/measure.h"

#include "tests/kit/failure.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>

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
    bool written = f != nullptr;
    if (f)
    {
        std::fputs(m_text.c_str(), f);
        std::fputc('\n', f);
        written = std::fclose(f) == 0;
    }
    if (!written)
        Say("cannot write %s\n", path.c_str());
    return written;
}

Json& Json::PulseRow(int ms, const std::vector<double>& floor, const std::vector<double>& serial,
                     const std::vector<double>& parallel)
{
    Begin(std::to_string(ms));
    Stats("floor", Summarise(floor));
    Stats("serial", Summarise(serial));
    Stats("parallel", Summarise(parallel));
    return End();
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

// The kit's failures go to stderr; the benchmark that met one stops on the result it got.
void ReportFailure(const char* file, int line, const std::string& message)
{
    std::fprintf(stderr, "%s:%d: %s\n", file, line, message.c_str());
}
