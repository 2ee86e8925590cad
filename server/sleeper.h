// How a pulse waits between its switches: the seam where a front end makes its outputs'
// new looks visible before the wait, or lets a stop request cut it short.
#ifndef WXORVALIS_SERVER_SLEEPER_H
#define WXORVALIS_SERVER_SLEEPER_H

/// Blocks the thread for one of a pulse's waits, and hears where the pulse's timing starts.
class Sleeper
{
public:
    virtual ~Sleeper() = default;
    // Around the whole pulse: the switches between two sleeps make one moment, which a
    // window shows at once when the next sleep begins, or when the pulse ends.
    virtual void PulseBegins() {}
    virtual void PulseEnds() {}
    // An output went on: the next sleep is timed from now, not from where the last one
    // was due to end.
    virtual void StartTiming() {}
    // A pulse sleeps 0 ms between switches of the same moment (both axes stopping together).
    virtual void Sleep(unsigned long ms) = 0;
};

#endif // WXORVALIS_SERVER_SLEEPER_H
