// Carrying out a frame on a mount behind INDI: the pulse's log line, timed guide commands,
// and for the record when each command went out and when the mount reported it done.
#ifndef WXORVALIS_DAEMON_INDI_INDIPULSERUNNER_H
#define WXORVALIS_DAEMON_INDI_INDIPULSERUNNER_H

#include "daemon/indi/indibridge.h"
#include "daemon/pulserunner.h"

class GuideOutputs;
class IndiMount;
class StopSignal;

/// Runs each frame through an IndiBridge; an output's span is from command sent to reported done.
class IndiPulseRunner : public PulseRunner
{
public:
    // `outputs` takes the log line only; the mount is the output. A stop cuts a pulse short.
    IndiPulseRunner(IndiMount& mount, GuideOutputs& outputs, const StopSignal& stop);
    PulseResult Run(int ra, int de, bool parallel) override;

private:
    IndiBridge m_bridge;
    GuideOutputs& m_outputs;
};

#endif // WXORVALIS_DAEMON_INDI_INDIPULSERUNNER_H
