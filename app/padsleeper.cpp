// The window's pulse sleep.
#include "app/padsleeper.h"

#include <wx/utils.h>

#include "server/deadline.h"
#include "widgets/lookpresenter.h"

PadSleeper::PadSleeper(LookPresenter& presenter) : m_presenter(presenter)
{
}

void PadSleeper::PulseBegins()
{
    m_presenter.Hold(true);
}

// The last looks of the pulse are shown as it returns.
void PadSleeper::PulseEnds()
{
    m_presenter.Hold(false);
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
    m_due = AddMilliseconds(m_due, static_cast<long long>(ms));
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &m_due, nullptr) == EINTR)
    {
    }
#elif defined(__WINDOWS__)
    if (m_switchedOn)
        m_timer.Restart();
    m_switchedOn = false;
    m_timer.SleepFor(ms);
#else
    m_switchedOn = false;
    wxMilliSleep(ms);
#endif
}
