// Sleeps to due times, on the clock each system times pulses and schedules with: the
// work between two sleeps does not push the schedule back, and a restart starts it anew.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "server/duetimesleep.h"

namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
} // namespace

TEST(DueTimeSleep, KeepsToItsScheduleWhateverTheWorkBetweenSleeps)
{
    // Four due times 50 ms apart, with 40 ms of work before each sleep: 200 ms in all,
    // where sleeps timed from their own start would take 360.
    DueTimeSleep sleep;
    const auto start = Clock::now();
    for (int i = 0; i < 4; ++i)
    {
        std::this_thread::sleep_for(milliseconds(40));
        sleep.SleepFor(50);
    }
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(199));
    EXPECT_LT(elapsed, milliseconds(300));
}

TEST(DueTimeSleep, RestartTimesTheNextSleepFromNow)
{
    DueTimeSleep sleep;
    std::this_thread::sleep_for(milliseconds(100));
    sleep.Restart();
    const auto start = Clock::now();
    sleep.SleepFor(50);
    EXPECT_GE(Clock::now() - start, milliseconds(49));
}
