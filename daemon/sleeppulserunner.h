// Carrying out a frame as the window does: the pulse switches the outputs and sleeps,
// here on outputs that note when each switch happened, with sleeps a stop cuts short.
#ifndef WXORVALIS_DAEMON_SLEEPPULSERUNNER_H
#define WXORVALIS_DAEMON_SLEEPPULSERUNNER_H

#include "daemon/pulserunner.h"
#include "server/pulse.h"
#include "server/sleeper.h"

class DaemonOutputs;

/// Runs a frame as a switch-and-sleep pulse on timed outputs.
class SleepPulseRunner : public PulseRunner, private Sleeper
{
public:
    explicit SleepPulseRunner(DaemonOutputs& outputs);

    std::vector<OutputSpan> Run(int ra, int de, bool parallel) override;

private:
    void Sleep(unsigned long ms) override;

    DaemonOutputs& m_outputs;
    Pulse m_pulse;
};

#endif // WXORVALIS_DAEMON_SLEEPPULSERUNNER_H
