// The seam where a front end takes over what becomes of each reading of the served
// connection, and hears of the connections coming and going.
#ifndef WXORVALIS_SERVER_FRAMEHANDLER_H
#define WXORVALIS_SERVER_FRAMEHANDLER_H

#include "server/framereading.h"

// The log's line for a reading that held no valid frame; the handler decides whether and
// how often it is written.
inline constexpr char kInputFailedLine[] = "HandleINPUT failed\n";

/// Receives every reading the listener takes in (run, late or invalid), and its clients' comings and goings.
class FrameHandler
{
public:
    virtual ~FrameHandler() = default;
    // Called on the event thread, with the client's input events held back until it returns.
    virtual void HandleFrame(const FrameReading& reading) = 0;
    // Whether the listener may take a connection now. While it may not, it takes none and
    // leaves the served connection's loss unhandled, so that what the client had sent can
    // still be read: a server that stops says no.
    virtual bool MayAccept() const { return true; }
    // A connection was accepted; `connection` counts them from 1.
    virtual void OnAccepted(unsigned /*connection*/) {}
    // The served connection was lost; called once the listener has said so in the log,
    // before it takes a client that waits.
    virtual void OnLost() {}
};

#endif // WXORVALIS_SERVER_FRAMEHANDLER_H
