// Carrying out a frame on a mount behind INDI: the pulse's log line, timed guide commands,
// and for the record when each command went out and when the mount reported it done.
#ifndef WXORVALIS_DAEMON_INDI_INDIPULSERUNNER_H
#define WXORVALIS_DAEMON_INDI_INDIPULSERUNNER_H

#include <string>

#include "daemon/indi/indibridge.h"
#include "daemon/pulserunner.h"

class GuideOutputs;
class IndiMount;

/// Runs each frame through an IndiBridge; an output's span is from command sent to reported done.
class IndiPulseRunner : public PulseRunner
{
public:
    // `outputs` takes the log line only; the mount is the output.
    IndiPulseRunner(IndiMount& mount, GuideOutputs& outputs);
    std::vector<OutputSpan> Run(int ra, int de, bool parallel) override;
    std::string LastFailure() const override { return m_failure; }

private:
    IndiBridge m_bridge;
    GuideOutputs& m_outputs;
    std::string m_failure;
};

#endif // WXORVALIS_DAEMON_INDI_INDIPULSERUNNER_H
