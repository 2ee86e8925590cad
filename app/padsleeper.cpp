// The window's pulse sleep.
#include "app/padsleeper.h"

#include <algorithm>
#include <chrono>

#include "widgets/lookpresenter.h"

PadSleeper::PadSleeper(LookPresenter& presenter) : m_presenter(presenter)
{
}

void PadSleeper::PulseBegins()
{
    m_paneDue = m_pane != nullptr;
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
    const auto start = std::chrono::steady_clock::now();
    if (m_switchedOn)
    {
        m_timer.Restart();
        // Looks that missed their frame (a compositor slow on a loaded machine) are shown
        // as soon as it draws again, in the time the sleep would take from now; it ends a
        // little early so that the sleep still ends when due.
        m_presenter.ShowLate(ms > kLateMarginMs ? ms - kLateMarginMs : 0);
    }
    m_switchedOn = false;
    // After the outputs, so that the pane's paint costs them nothing; timed from the
    // sleep's start, so that the sleep after it still ends when due.
    if (m_paneDue && ms >= kPaneMinSleepMs)
    {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const unsigned long left = ms - std::min<unsigned long>(ms, static_cast<unsigned long>(spent.count()));
        if (left > kPaneMarginMs)
            m_presenter.ShowWindowWithin(*m_pane, left - kPaneMarginMs);
    }
    m_paneDue = false;
    m_timer.SleepFor(ms);
}
