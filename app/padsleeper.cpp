// The window's pulse sleep.
#include "app/padsleeper.h"

#include <wx/utils.h>

#include "widgets/lookpresenter.h"

PadSleeper::PadSleeper(LookPresenter& presenter) : m_presenter(presenter)
{
}

// A sleep of no time ends no moment: the switches on either side of it (both axes of a
// parallel pulse stopping together) are shown together, which on Wayland is one
// compositor frame instead of two.
void PadSleeper::Sleep(unsigned long ms)
{
    if (ms == 0)
        return;
    m_presenter.ShowHeld();
#if defined(__UNIX__)
    if (m_switchedOn)
        clock_gettime(CLOCK_MONOTONIC, &m_due);
    m_switchedOn = false;
    constexpr long kNsPerS = 1000000000L;
    m_due.tv_sec += static_cast<time_t>(ms / 1000);
    m_due.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (m_due.tv_nsec >= kNsPerS)
    {
        m_due.tv_nsec -= kNsPerS;
        ++m_due.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &m_due, nullptr) == EINTR)
    {
    }
#else
    m_switchedOn = false;
    wxMilliSleep(ms);
#endif
}
