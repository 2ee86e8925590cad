// Running the frames that pass.
#include "server/pulseframehandler.h"

#include "server/pulse.h"

PulseFrameHandler::PulseFrameHandler(Pulse& pulse) : m_pulse(pulse)
{
}

void PulseFrameHandler::HandleFrame(const TakenFrame& taken)
{
    if (taken.verdict == FrameVerdict::Run)
        m_pulse.Run(taken.frame.ra, taken.frame.de, taken.parallel);
}
