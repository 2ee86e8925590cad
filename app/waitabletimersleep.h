// Pulse-length sleeps on Windows, where an ordinary sleep ends only on a tick of the
// system timer (15.6 ms by default) and would lengthen every pulse by up to one tick.
#ifndef WXORVALIS_APP_WAITABLETIMERSLEEP_H
#define WXORVALIS_APP_WAITABLETIMERSLEEP_H

/// Sleeps until due times kept on the performance counter, on a high-resolution waitable timer.
class WaitableTimerSleep
{
public:
    WaitableTimerSleep();
    ~WaitableTimerSleep();
    WaitableTimerSleep(const WaitableTimerSleep&) = delete;
    WaitableTimerSleep& operator=(const WaitableTimerSleep&) = delete;

    // The next sleep is timed from now.
    void Restart();
    // Sleeps until `ms` after the previous due time, so that a sleep's overshoot and
    // the work after it do not lengthen the next one.
    void SleepFor(unsigned long ms);

private:
    long long Now() const;

    void* m_timer;
    bool m_raisedResolution;
    long long m_frequency;
    long long m_due;
};

#endif // WXORVALIS_APP_WAITABLETIMERSLEEP_H
