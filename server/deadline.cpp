// Adding to a moment.
#include "server/deadline.h"

timespec AddMilliseconds(timespec at, long long ms)
{
    constexpr long long kNsPerS = 1000000000LL;
    const long long ns = at.tv_nsec + (ms % 1000) * 1000000LL;
    at.tv_sec += static_cast<time_t>(ms / 1000 + ns / kNsPerS);
    at.tv_nsec = static_cast<long>(ns % kNsPerS);
    return at;
}
