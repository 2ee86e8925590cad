// Folding a run of repeated events, such as a peer that sends junk a byte at a time: one
// event a second is shown, the others are counted, so a flood cannot fill a disk.
#ifndef WXORVALIS_DAEMON_REPEATFOLDER_H
#define WXORVALIS_DAEMON_REPEATFOLDER_H

#include <functional>

/// Decides which events of a run are shown, by a monotonic clock that a test may replace.
class RepeatFolder
{
public:
    // Microseconds that never step; the default is CLOCK_MONOTONIC.
    using Clock = std::function<long long()>;
    static constexpr long long kPeriodUs = 1000000;

    explicit RepeatFolder(Clock clock = {});

    // True when this event is to be shown: the first of a run, or the first a second or
    // more after the last one shown. False when it is folded, which counts it.
    bool Admit();
    // How many were folded since the last one shown, counting afresh from here.
    unsigned long TakeFolded();
    // What was folded is to be shown now, as if an event were: returns TakeFolded(), and
    // when that is not 0 the next second counts from here.
    unsigned long Flush();
    // The run is over: the next event is shown at once. Returns TakeFolded().
    unsigned long End();

private:
    Clock m_clock;
    bool m_inRun = false;
    long long m_shownUs = 0;
    unsigned long m_folded = 0;
};

#endif // WXORVALIS_DAEMON_REPEATFOLDER_H
