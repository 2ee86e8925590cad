// Guide frames as a client writes them.
#include "tests/kit/frames.h"

#include <chrono>
#include <cstdio>

#include "tests/kit/failure.h"
#include "tools/guideclient.h"

namespace
{
using Clock = std::chrono::steady_clock;
const Clock::time_point g_started = Clock::now();
} // namespace

std::string MakeFrame(unsigned stamp, int ra, int de)
{
    const std::string frame = FormatGuideFrame(stamp, ra, de);
    if (frame.empty())
        ReportFailure(__FILE__, __LINE__,
                      "no frame can carry RA " + std::to_string(ra) + " and DE " + std::to_string(de));
    return frame;
}

unsigned ClientStamp()
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_started);
    return static_cast<unsigned>(since.count() + 1);
}

std::string SerialLine(int ra, int de)
{
    char line[64];
    std::snprintf(line, sizeof line, "Ser [ms]:  RA %05d   DE %05d\n", ra, de);
    return line;
}
