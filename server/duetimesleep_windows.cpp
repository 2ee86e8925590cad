// Sleeps to due times on Windows: due times on the performance counter, waits on a
// high-resolution waitable timer.
#include "server/duetimesleep.h"

#include <windows.h>
#include <mmsystem.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace
{
constexpr long long kTicksPerSecond = 10000000; // a waitable timer's unit is 100 ns

long long Now()
{
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return now.QuadPart;
}
} // namespace

struct DueTimeSleep::System
{
    HANDLE timer = nullptr;
    bool raisedResolution = false;
    long long frequency = 1;
    long long due = 0;
};

DueTimeSleep::DueTimeSleep() : m_system(std::make_unique<System>())
{
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    m_system->frequency = frequency.QuadPart;
    // A high-resolution timer (Windows 10 1803 and later) expires on time without
    // changing the system's timer for everyone, and keeps doing so while the window is
    // minimised or covered, where Windows 11 no longer honours a raised resolution.
    m_system->timer = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!m_system->timer)
    {
        // Older systems refuse the flag: an ordinary timer expires on the system timer's
        // interrupt, which is raised to 1 ms for as long as the program runs.
        m_system->raisedResolution = ::timeBeginPeriod(1) == TIMERR_NOERROR;
        m_system->timer = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    Restart();
}

DueTimeSleep::~DueTimeSleep()
{
    if (m_system->timer)
        ::CloseHandle(m_system->timer);
    if (m_system->raisedResolution)
        ::timeEndPeriod(1);
}

void DueTimeSleep::Restart()
{
    m_system->due = Now();
}

void DueTimeSleep::SleepFor(unsigned long ms)
{
    System& s = *m_system;
    s.due += static_cast<long long>(ms) / 1000 * s.frequency + static_cast<long long>(ms % 1000) * s.frequency / 1000;
    const long long left = s.due - Now();
    if (left <= 0)
        return;
    // Split so that a pulse of minutes on a 10 MHz counter cannot overflow.
    LARGE_INTEGER relative;
    relative.QuadPart = -(left / s.frequency * kTicksPerSecond + left % s.frequency * kTicksPerSecond / s.frequency);
    if (s.timer && ::SetWaitableTimer(s.timer, &relative, 0, nullptr, nullptr, FALSE))
        ::WaitForSingleObject(s.timer, INFINITE);
    else
        ::Sleep(static_cast<DWORD>(left * 1000 / s.frequency));
}
