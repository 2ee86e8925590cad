// The monotonic and wall clocks, and the local time stamp written in front of log lines.
#include "server/clocks.h"

#include <cstdio>
#include <ctime>

namespace
{
// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long DaysFromCivil(long long year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}
} // namespace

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
    // strftime's %z has no colon; ISO 8601's extended form, used with the extended date,
    // has one. Not every system's tm has an offset field: the local fields read as UTC,
    // less the instant, are the offset on any.
    const long long localAsUtc =
        DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday)) *
            86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const long offset = static_cast<long>(localAsUtc - seconds);
    const long magnitude = offset < 0 ? -offset : offset;
    char out[80];
    std::snprintf(out, sizeof out, "%s.%03lld%c%02ld:%02ld", date, (wallUs / 1000) % 1000, offset < 0 ? '-' : '+',
                  magnitude / 3600, magnitude / 60 % 60);
    return out;
}
