// What the window does with each frame taken in: a frame that runs becomes a pulse in
// the guiding mode it met; late and invalid ones are only the listener's business.
#ifndef WXORVALIS_SERVER_PULSEFRAMEHANDLER_H
#define WXORVALIS_SERVER_PULSEFRAMEHANDLER_H

#include "server/framehandler.h"

class Pulse;

/// Runs every frame whose verdict is Run as a pulse.
class PulseFrameHandler : public FrameHandler
{
public:
    explicit PulseFrameHandler(Pulse& pulse);
    void HandleFrame(const TakenFrame& taken) override;

private:
    Pulse& m_pulse;
};

#endif // WXORVALIS_SERVER_PULSEFRAMEHANDLER_H
