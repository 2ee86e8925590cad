// The seam where a headless front end takes each reading of the served connection over
// from the listener's own pulses: to record it, to cut its lengths, or to send it to a mount.
#ifndef WXORVALIS_SERVER_FRAMEHANDLER_H
#define WXORVALIS_SERVER_FRAMEHANDLER_H

#include "server/framereading.h"

/// Receives every reading the listener takes in (run, late or invalid), in place of its pulses.
class FrameHandler
{
public:
    virtual ~FrameHandler() = default;
    // Called on the event thread, with the client's input events held back until it returns.
    virtual void HandleFrame(const FrameReading& reading) = 0;
};

#endif // WXORVALIS_SERVER_FRAMEHANDLER_H
