// What the window does with each reading: a frame that runs becomes a pulse in the
// guiding mode it met, a reading with no valid frame a line in the log, and a late frame
// nothing at all.
#ifndef WXORVALIS_SERVER_PULSEFRAMEHANDLER_H
#define WXORVALIS_SERVER_PULSEFRAMEHANDLER_H

#include "server/framehandler.h"

class GuideOutputs;
class Pulse;

/// Runs every frame whose verdict is Run as a pulse and logs every invalid reading.
class PulseFrameHandler : public FrameHandler
{
public:
    PulseFrameHandler(GuideOutputs& outputs, Pulse& pulse);
    void HandleFrame(const FrameReading& reading) override;

private:
    GuideOutputs& m_outputs;
    Pulse& m_pulse;
};

#endif // WXORVALIS_SERVER_PULSEFRAMEHANDLER_H
