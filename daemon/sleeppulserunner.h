// Carrying out a frame as the window does: the listener's own pulses switch the outputs
// and sleep, here on outputs that note when each switch happened.
#ifndef WXORVALIS_DAEMON_SLEEPPULSERUNNER_H
#define WXORVALIS_DAEMON_SLEEPPULSERUNNER_H

#include "daemon/pulserunner.h"

class DaemonOutputs;
class wxKestrin;

/// Runs a frame through the listener's PulseSerial or PulseParallel on timed outputs.
class SleepPulseRunner : public PulseRunner
{
public:
    // `outputs` must be the ones `server` drives.
    SleepPulseRunner(wxKestrin& server, DaemonOutputs& outputs);
    std::vector<OutputSpan> Run(int ra, int de, bool parallel) override;

private:
    wxKestrin& m_server;
    DaemonOutputs& m_outputs;
};

#endif // WXORVALIS_DAEMON_SLEEPPULSERUNNER_H
