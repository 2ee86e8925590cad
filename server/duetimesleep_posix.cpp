// Sleeps to due times on POSIX: an absolute sleep on the monotonic clock.
#include "server/duetimesleep.h"

#include <cerrno>
#include <ctime>

#include "server/deadline.h"

struct DueTimeSleep::System
{
    timespec due{};
};

DueTimeSleep::DueTimeSleep() : m_system(std::make_unique<System>())
{
    Restart();
}

DueTimeSleep::~DueTimeSleep() = default;

void DueTimeSleep::Restart()
{
    clock_gettime(CLOCK_MONOTONIC, &m_system->due);
}

void DueTimeSleep::SleepFor(unsigned long ms)
{
    m_system->due = AddMilliseconds(m_system->due, static_cast<long long>(ms));
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &m_system->due, nullptr) == EINTR)
    {
    }
}
