// A guide frame carried out on a mount behind INDI.
#include "daemon/indi/indibridge.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace
{
// How often a wait for the mount looks at the stop request.
constexpr std::chrono::milliseconds kStopPoll(10);

const char* AxisName(IndiMount::Axis axis)
{
    return axis == IndiMount::Axis::Ra ? "RA" : "DE";
}

std::string InFlightFailure(IndiMount::Axis axis)
{
    return std::string("the mount has not reported the last ") + AxisName(axis) + " pulse done";
}
} // namespace

IndiBridge::IndiBridge(IndiMount& mount, std::function<bool()> stopRequested)
    : m_mount(mount), m_stopRequested(std::move(stopRequested))
{
}

IndiBridge::Run IndiBridge::RunSerial(int ra, int de)
{
    Run result;
    result.ra.ms = ra;
    result.de.ms = de;
    if (AnyInFlight(result))
        return result;
    if (ra != 0 && !(Send(IndiMount::Axis::Ra, result.ra, result) && Await(IndiMount::Axis::Ra, result.ra, result)))
        return result;
    if (de != 0 && !(Send(IndiMount::Axis::De, result.de, result) && Await(IndiMount::Axis::De, result.de, result)))
        return result;
    result.carriedOut = true;
    return result;
}

IndiBridge::Run IndiBridge::RunParallel(int ra, int de)
{
    Run result;
    result.ra.ms = ra;
    result.de.ms = de;
    if (AnyInFlight(result))
        return result;
    if (ra != 0 && !Send(IndiMount::Axis::Ra, result.ra, result))
        return result;
    if (de != 0 && !Send(IndiMount::Axis::De, result.de, result))
        return result;
    // Both are awaited even when the first fails, so that each gets its own outcome.
    bool ok = ra == 0 || Await(IndiMount::Axis::Ra, result.ra, result);
    ok = (de == 0 || Await(IndiMount::Axis::De, result.de, result)) && ok;
    result.carriedOut = ok;
    return result;
}

// Checked for both axes before either is sent, so that a frame is carried out whole or
// not at all; only this thread sends, so an axis found free stays free until it does.
// A mount that is not ready is said as such by Send.
bool IndiBridge::AnyInFlight(Run& result)
{
    if (!m_mount.IsReady())
        return false;
    for (IndiMount::Axis axis : {IndiMount::Axis::Ra, IndiMount::Axis::De})
    {
        AxisRun& run = axis == IndiMount::Axis::Ra ? result.ra : result.de;
        if (run.ms != 0 && m_mount.InFlight(axis))
        {
            run.outcome = IndiMount::Outcome::InFlight;
            result.failure = InFlightFailure(axis);
            return true;
        }
    }
    return false;
}

bool IndiBridge::Send(IndiMount::Axis axis, AxisRun& run, Run& result)
{
    if (m_stopRequested())
    {
        run.outcome = IndiMount::Outcome::Stopped;
        result.stopped = true;
        return false;
    }
    switch (m_mount.Guide(axis, run.ms, run.sentAt))
    {
    case IndiMount::Send::Sent:
        run.sent = true;
        break;
    case IndiMount::Send::NotReady:
        run.outcome = IndiMount::Outcome::Lost;
        result.failure = "the mount is not connected";
        break;
    case IndiMount::Send::InFlight:
        run.outcome = IndiMount::Outcome::InFlight;
        result.failure = InFlightFailure(axis);
        break;
    }
    return run.sent;
}

bool IndiBridge::Await(IndiMount::Axis axis, AxisRun& run, Run& result)
{
    const auto deadline = m_mount.DoneDeadline(run.sentAt, run.ms);
    for (;;)
    {
        if (m_stopRequested())
        {
            if (!m_stopSent)
                m_mount.StopBusyAxes();
            m_stopSent = true;
            run.outcome = IndiMount::Outcome::Stopped;
            break;
        }
        const auto slice = std::min(deadline, IndiMount::Clock::now() + kStopPoll);
        run.outcome = m_mount.WaitDone(axis, slice, run.doneAt);
        if (run.outcome != IndiMount::Outcome::TimedOut || slice == deadline)
            break;
    }
    std::string why;
    switch (run.outcome)
    {
    case IndiMount::Outcome::Done:
        return true;
    case IndiMount::Outcome::Alert:
        why = std::string("the mount refused the ") + AxisName(axis) + " pulse";
        break;
    case IndiMount::Outcome::TimedOut:
        why = std::string("the mount did not report the ") + AxisName(axis) + " pulse done in time";
        break;
    case IndiMount::Outcome::Lost:
        why = std::string("the connection to the mount was lost during the ") + AxisName(axis) + " pulse";
        break;
    case IndiMount::Outcome::InFlight:
        why = InFlightFailure(axis);
        break;
    case IndiMount::Outcome::Stopped:
        result.stopped = true;
        return false;
    }
    if (result.failure.empty())
        result.failure = why;
    return false;
}
