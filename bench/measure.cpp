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
    // Widened before the multiplication, so the product is computed in 64 bits whatever the width
    // of time_t.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
} // namespace

namespace bench
{
std::int64_t NowNs()
{
    return ReadClock(CLOCK_MONOTONIC);
}

// Sums the CPU time of all threads in the process, so over an interval it can exceed the wall
// time.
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
        // The resident size is the second field and is counted in pages, hence the multiplication
        // below. If the file cannot be opened or parsed, the result is 0.
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

double TimedSleepMs(int ms)
{
    // tv_nsec must stay below one second, so 1500 ms becomes 1 s and 500000000 ns.
    timespec span{ms / 1000, (ms % 1000) * 1000000L};
    const std::int64_t t0 = NowNs();
    // A signal cuts the sleep short and leaves the remaining time in span, so the next round
    // sleeps only the rest. The error is the return value here, not errno.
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

// Takes a copy because it sorts; the caller's samples keep their order. Empty input gives n = 0
// and zeros throughout, which also keeps the divisions and indexing below valid.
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
    // Ranks count from 1: 150 samples give ceil(148.5) = 149, so index 148.
    s.p99 = values[std::max<std::size_t>(rank, 1) - 1];
    s.max = values.back();
    s.min = values.front();
    double sum = 0;
    for (double v : values)
        sum += v;
    s.mean = sum / n;
    return s;
}

// The JSON library finds this by argument-dependent lookup, so it must stay in the same namespace
// as Summary.
void to_json(Json& json, const Summary& s)
{
    json = Json{{"n", s.n}, {"median", s.median}, {"p99", s.p99}, {"max", s.max}, {"min", s.min}, {"mean", s.mean}};
}

Json PulseRow(const std::vector<double>& floor, const std::vector<double>& serial,
              const std::vector<double>& parallel)
{
    return Json{{"floor", Summarise(floor)}, {"serial", Summarise(serial)}, {"parallel", Summarise(parallel)}};
}

bool WriteJson(const std::string& path, const Json& json)
{
    FILE* f = std::fopen(path.c_str(), "w");
    bool written = f != nullptr;
    if (f)
    {
        std::fputs(json.dump().c_str(), f);
        std::fputc('\n', f);
        // fclose writes out what is still buffered, so a full disk may show up only here.
        written = std::fclose(f) == 0;
    }
    if (!written)
        Say("cannot write %s\n", path.c_str());
    return written;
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
