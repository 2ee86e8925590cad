// What a line of the record says of a reading, as the web page's counters take it: handed
// beside the line, so that nothing reads the line's JSON back.
#ifndef WXORVALIS_DAEMON_FRAMEFACTS_H
#define WXORVALIS_DAEMON_FRAMEFACTS_H

#include "server/framereading.h"

/// The verdict of one record line and what the counters need of it.
struct FrameFacts
{
    FrameVerdict verdict = FrameVerdict::Invalid;
    bool carriedOut = false;  // Run only: neither failed nor cut short by a stop
    unsigned long reads = 1;  // Invalid only: the readings the line stands for
    long long wallUs = 0;     // when the (newest) reading was read, by the wall clock
};

#endif // WXORVALIS_DAEMON_FRAMEFACTS_H
