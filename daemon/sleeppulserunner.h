// Carrying out a frame as the window does: the listener's pulse switches the outputs and
// sleeps, here on outputs that tell when each switch happened, with sleeps a stop cuts short.
#ifndef WXORVALIS_DAEMON_SLEEPPULSERUNNER_H
#define WXORVALIS_DAEMON_SLEEPPULSERUNNER_H

#include <cstddef>
#include <vector>

#include "daemon/newsreader.h"
#include "daemon/ownedfd.h"
#include "daemon/pulserunner.h"
#include "server/sleeper.h"

class NewsStream;
class StopSignal;
class wxKestrin;

/// Runs a frame as a switch-and-sleep pulse on timed outputs, keeping each output's span from the switches' news.
class SleepPulseRunner : public PulseRunner, private NewsReader, private Sleeper
{
public:
    // The listener's pulses sleep here from now on; `server` drives the outputs, whose
    // switches `news` tells while a pulse runs.
    SleepPulseRunner(wxKestrin& server, NewsStream& news, const StopSignal& stop);
    ~SleepPulseRunner() override;
    SleepPulseRunner(const SleepPulseRunner&) = delete;
    SleepPulseRunner& operator=(const SleepPulseRunner&) = delete;

    PulseResult Run(int ra, int de, bool parallel) override;

private:
    // A switch of the pulse under way: its span begins or ends.
    void Switch(const SwitchNews& news) override;
    // Sleeps `ms` milliseconds by the monotonic clock, or less when a stop is asked for
    // meanwhile. A plain sleep would be resumed or restarted and hold the outputs on.
    void Sleep(unsigned long ms) override;

    wxKestrin& m_server;
    NewsStream& m_news;
    const StopSignal& m_stop;
    // A poll time-out is allowed a slack of 0.1 % of its length (1 ms in a second's
    // pulse); a timer fd fires on time, and polling it beside the stop pipe still wakes
    // at a stop.
    OwnedFd m_timer;
    std::vector<OutputSpan> m_spans;
    // Index into m_spans of each output's open span.
    std::size_t m_open[kOutputCount] = {};
};

#endif // WXORVALIS_DAEMON_SLEEPPULSERUNNER_H
