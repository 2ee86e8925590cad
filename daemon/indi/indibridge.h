// A guide frame carried out on a mount behind INDI: the commands that the two axes
// become, in serial or parallel mode, and what the mount reported back.
#ifndef WXORVALIS_DAEMON_INDI_INDIBRIDGE_H
#define WXORVALIS_DAEMON_INDI_INDIBRIDGE_H

#include <functional>
#include <string>

#include "daemon/indi/indimount.h"

/// Turns a frame's RA and DE lengths into timed guide commands on one IndiMount.
class IndiBridge
{
public:
    struct AxisRun
    {
        int ms = 0;
        bool sent = false;
        IndiMount::Outcome outcome = IndiMount::Outcome::Done;
        IndiMount::Clock::time_point sentAt;
        IndiMount::Clock::time_point doneAt; // only when outcome is Done or Alert
    };

    struct Run
    {
        bool carriedOut = false;
        bool stopped = false; // a stop request cut it short
        std::string failure;  // why else it was not carried out
        AxisRun ra;
        AxisRun de;
    };

    // `stopRequested` is asked while a pulse is awaited; once it holds, what is busy is
    // stopped and nothing more is sent.
    explicit IndiBridge(IndiMount& mount, std::function<bool()> stopRequested = [] { return false; });

    // RA first; DE only once the mount has reported RA done. Neither runs while an axis
    // the frame needs still has an earlier command in flight.
    Run RunSerial(int ra, int de);
    // Both axes sent at once, then both awaited.
    Run RunParallel(int ra, int de);

private:
    // Whether an axis the frame needs still has a command in flight; says so in `result`.
    bool AnyInFlight(Run& result);
    bool Send(IndiMount::Axis axis, AxisRun& run, Run& result);
    bool Await(IndiMount::Axis axis, AxisRun& run, Run& result);

    IndiMount& m_mount;
    std::function<bool()> m_stopRequested;
    bool m_stopSent = false; // the busy axes were stopped once; a stop is for good
};

#endif // WXORVALIS_DAEMON_INDI_INDIBRIDGE_H
