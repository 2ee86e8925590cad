// Pulse-length sleeps on Windows.
#include "app/waitabletimersleep.h"

#include <windows.h>
#include <mmsystem.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace
{
constexpr long long kTicksPerSecond = 10000000; // a waitable timer's unit is 100 ns
}

WaitableTimerSleep::WaitableTimerSleep() : m_timer(nullptr), m_raisedResolution(false), m_frequency(1), m_due(0)
{
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    m_frequency = frequency.QuadPart;
    // A high-resolution timer (Windows 10 1803 and later) expires on time without
    // changing the system's timer for everyone, and keeps doing so while the window is
    // minimised or covered, where Windows 11 no longer honours a raised resolution.
    m_timer = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!m_timer)
    {
        // Older systems refuse the flag: an ordinary timer expires on the system timer's
        // interrupt, which is raised to 1 ms for as long as the program runs.
        m_raisedResolution = ::timeBeginPeriod(1) == TIMERR_NOERROR;
        m_timer = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    Restart();
}

WaitableTimerSleep::~WaitableTimerSleep()
{
    if (m_timer)
        ::CloseHandle(m_timer);
    if (m_raisedResolution)
        ::timeEndPeriod(1);
}

long long WaitableTimerSleep::Now() const
{
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void WaitableTimerSleep::Restart()
{
    m_due = Now();
}

void WaitableTimerSleep::SleepFor(unsigned long ms)
{
    m_due += static_cast<long long>(ms) / 1000 * m_frequency + static_cast<long long>(ms % 1000) * m_frequency / 1000;
    const long long left = m_due - Now();
    if (left <= 0)
        return;
    // Split so that a pulse of minutes on a 10 MHz counter cannot overflow.
    LARGE_INTEGER relative;
    relative.QuadPart = -(left / m_frequency * kTicksPerSecond + left % m_frequency * kTicksPerSecond / m_frequency);
    if (m_timer && ::SetWaitableTimer(m_timer, &relative, 0, nullptr, nullptr, FALSE))
        ::WaitForSingleObject(m_timer, INFINITE);
    else
        ::Sleep(static_cast<DWORD>(left * 1000 / m_frequency));
}
