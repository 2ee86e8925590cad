// How a pulse sleeps in the window: the looks that its switches of this moment drew go to
// the screen together, then the thread sleeps until the moment is due to end.
#ifndef WXORVALIS_APP_PADSLEEPER_H
#define WXORVALIS_APP_PADSLEEPER_H

#include "server/duetimesleep.h"
#include "server/sleeper.h"

class LookPresenter;
class wxWindow;

/// Shows the pad's held looks, then sleeps, timing an output kept on from its own switch.
class PadSleeper : public Sleeper
{
public:
    explicit PadSleeper(LookPresenter& presenter);

    // The looks of each moment are held and shown together as the moment ends.
    void PulseBegins() override;
    void PulseEnds() override;
    void StartTiming() override { m_switchedOn = true; }
    void Sleep(unsigned long ms) override;

    // The log pane, whose line for the pulse was written before the first switch: shown in
    // the pulse's first sleep, once the outputs are on the screen, so that it is there
    // while the pulse runs. Without it, it shows when the event loop paints, after the pulse.
    void ShowWhilePulsing(wxWindow* pane) { m_pane = pane; }

private:
    // How much sooner than the sleep's due time a late look's wait gives up: more than
    // the toolkit's timers overshoot (under 1 ms).
    static constexpr unsigned long kLateMarginMs = 2;
    // The pane is painted only in a sleep this long or longer, and given its whole length
    // but this margin: its paint and its frame must end well before the sleep's due time,
    // so that it never lengthens the pulse. Shorter pulses show their line after them.
    static constexpr unsigned long kPaneMinSleepMs = 20;
    static constexpr unsigned long kPaneMarginMs = 10;
    LookPresenter& m_presenter;
    // Whether an output has gone on since the last sleep. An output that stays on across
    // two sleeps (the longer axis of a parallel pulse) is timed from its own switch on:
    // the second sleep ends that long after the first one was due, so the first sleep's
    // overshoot and the switch between them do not lengthen it.
    bool m_switchedOn = true;
    DueTimeSleep m_timer;
    wxWindow* m_pane = nullptr;
    bool m_paneDue = false; // the pulse's first sleep is still to come
};

#endif // WXORVALIS_APP_PADSLEEPER_H
