// The seam where a front end takes over what becomes of each frame the listener reads.
#ifndef WXORVALIS_SERVER_FRAMEHANDLER_H
#define WXORVALIS_SERVER_FRAMEHANDLER_H

#include "server/takenframe.h"

/// Receives every frame taken in (run, late or invalid) in place of the listener's own pulse.
class FrameHandler
{
public:
    virtual ~FrameHandler() = default;
    // Called on the event thread, with the client's input events held back until it returns.
    virtual void HandleFrame(const TakenFrame& taken) = 0;
};

#endif // WXORVALIS_SERVER_FRAMEHANDLER_H
