// The monotonic and wall clocks, and the local time stamp written in front of log lines.
#include "server/clocks.h"

#include <cstdio>
#include <ctime>

long long MonotonicMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

long long WallMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string LocalIsoTime(long long wallUs)
{
    const time_t seconds = static_cast<time_t>(wallUs / 1000000);
    tm local{};
    localtime_r(&seconds, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    // strftime's %z has no colon; ISO 8601's extended form, used with the extended date, has one.
#if defined(_WIN32)
    // Windows' tm has no offset of its own: the local fields read as UTC, less the instant.
    const long offset = static_cast<long>(_mkgmtime(&local) - seconds);
#else
    const long offset = local.tm_gmtoff;
#endif
    const long magnitude = offset < 0 ? -offset : offset;
    char out[80];
    std::snprintf(out, sizeof out, "%s.%03lld%c%02ld:%02ld", date, (wallUs / 1000) % 1000, offset < 0 ? '-' : '+',
                  magnitude / 3600, magnitude / 60 % 60);
    return out;
}
