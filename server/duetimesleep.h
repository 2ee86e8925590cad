// Sleeps until due times, for the pulses and for the guide client's schedule: a sleep's
// overshoot and the work after it never lengthen the next one. On Windows an ordinary
// sleep ends only on a tick of the system timer (15.6 ms by default), so there the wait
// is on a high-resolution waitable timer.
#ifndef WXORVALIS_SERVER_DUETIMESLEEP_H
#define WXORVALIS_SERVER_DUETIMESLEEP_H

#include <memory>

/// Sleeps until due times kept on the system's monotonic clock.
class DueTimeSleep
{
public:
    DueTimeSleep();
    ~DueTimeSleep();
    DueTimeSleep(const DueTimeSleep&) = delete;
    DueTimeSleep& operator=(const DueTimeSleep&) = delete;

    // The next sleep is timed from now.
    void Restart();
    // Sleeps until `ms` after the previous due time.
    void SleepFor(unsigned long ms);

private:
    // The clock, the due time and the timer, as the system keeps them: in each system's file.
    struct System;
    std::unique_ptr<System> m_system;
};

#endif // WXORVALIS_SERVER_DUETIMESLEEP_H
