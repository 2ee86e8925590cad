// Carrying out a frame as the window does: the listener's pulse switches the outputs and
// sleeps, here on outputs that note when each switch happened, with sleeps a stop cuts short.
#ifndef WXORVALIS_DAEMON_SLEEPPULSERUNNER_H
#define WXORVALIS_DAEMON_SLEEPPULSERUNNER_H

#include "daemon/pulserunner.h"
#include "server/sleeper.h"

class DaemonOutputs;
class wxKestrin;

/// Runs a frame as a switch-and-sleep pulse on timed outputs.
class SleepPulseRunner : public PulseRunner, private Sleeper
{
public:
    // The listener's pulses sleep here from now on; `server` drives `outputs`.
    SleepPulseRunner(DaemonOutputs& outputs, wxKestrin& server);
    ~SleepPulseRunner() override;
    SleepPulseRunner(const SleepPulseRunner&) = delete;
    SleepPulseRunner& operator=(const SleepPulseRunner&) = delete;

    std::vector<OutputSpan> Run(int ra, int de, bool parallel) override;

private:
    // Sleeps `ms` milliseconds by the monotonic clock, or less when a stop is asked for
    // meanwhile. A plain sleep would be resumed or restarted and hold the outputs on.
    void Sleep(unsigned long ms) override;

    DaemonOutputs& m_outputs;
    wxKestrin& m_server;
    // A poll time-out is allowed a slack of 0.1 % of its length (1 ms in a second's
    // pulse); a timer fd fires on time, and polling it beside the stop pipe still wakes
    // at a stop.
    int m_timer;
};

#endif // WXORVALIS_DAEMON_SLEEPPULSERUNNER_H
