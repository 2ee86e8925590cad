// Carrying out a frame as the window does: the pulse switches the outputs and sleeps,
// here on outputs that note when each switch happened, with sleeps a stop cuts short.
#ifndef WXORVALIS_DAEMON_SLEEPPULSERUNNER_H
#define WXORVALIS_DAEMON_SLEEPPULSERUNNER_H

#include <cstddef>
#include <vector>

#include "daemon/ownedfd.h"
#include "daemon/pulserunner.h"
#include "server/guideoutputs.h"
#include "server/pulse.h"
#include "server/sleeper.h"

class DaemonOutputs;
class StopSignal;

/// Runs a frame as a switch-and-sleep pulse on timed outputs, noting each output's span as it goes.
class SleepPulseRunner : public PulseRunner, private GuideOutputs, private Sleeper
{
public:
    SleepPulseRunner(DaemonOutputs& outputs, const StopSignal& stop);
    ~SleepPulseRunner() override;
    SleepPulseRunner(const SleepPulseRunner&) = delete;
    SleepPulseRunner& operator=(const SleepPulseRunner&) = delete;

    PulseResult Run(int ra, int de, bool parallel) override;

private:
    // The pulse's own outputs: the server's, with the spans of this run kept here.
    void Log(const wxString& text) override;
    void Switch(Output output, bool on) override;
    // Sleeps `ms` milliseconds by the monotonic clock, or less when a stop is asked for
    // meanwhile. A plain sleep would be resumed or restarted and hold the outputs on.
    void Sleep(unsigned long ms) override;

    DaemonOutputs& m_outputs;
    const StopSignal& m_stop;
    Pulse m_pulse;
    // A poll time-out is allowed a slack of 0.1 % of its length (1 ms in a second's
    // pulse); a timer fd fires on time, and polling it beside the stop pipe still wakes
    // at a stop.
    OwnedFd m_timer;
    std::vector<OutputSpan> m_spans;
    // Index into m_spans of each output's open span.
    std::size_t m_open[kOutputCount] = {};
};

#endif // WXORVALIS_DAEMON_SLEEPPULSERUNNER_H
