// How a pulse waits between its switches: the seam where a front end makes its outputs'
// new looks visible before the wait, or lets a stop request cut it short.
#ifndef WXORVALIS_SERVER_SLEEPER_H
#define WXORVALIS_SERVER_SLEEPER_H

/// Blocks the thread for one of a pulse's waits.
class Sleeper
{
public:
    virtual ~Sleeper() = default;
    // A pulse sleeps 0 ms between switches of the same moment (both axes stopping together).
    virtual void Sleep(unsigned long ms) = 0;
};

#endif // WXORVALIS_SERVER_SLEEPER_H
