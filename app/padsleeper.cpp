// The window's pulse sleep.
#include "app/padsleeper.h"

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
    if (m_switchedOn)
    {
        m_timer.Restart();
        // Looks that missed their frame (a compositor slow on a loaded machine) are shown
        // as soon as it draws again, in the time the sleep would take from now; it ends a
        // little early so that the sleep still ends when due.
        m_presenter.ShowLate(ms > kLateMarginMs ? ms - kLateMarginMs : 0);
    }
    m_switchedOn = false;
    m_timer.SleepFor(ms);
}
