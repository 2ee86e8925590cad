// Carrying out a frame on a mount behind INDI.
#include "daemon/indi/indipulserunner.h"

#include <chrono>

#include "daemon/stopsignal.h"
#include "server/guideoutputs.h"
#include "server/pulseline.h"

namespace
{
// The library's steady clock is CLOCK_MONOTONIC on Linux, the record's own clock.
long long Micros(IndiMount::Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

void AddSpan(std::vector<OutputSpan>& spans, const IndiBridge::AxisRun& run, Output output)
{
    if (!run.sent)
        return;
    const bool reported = run.outcome == IndiMount::Outcome::Done || run.outcome == IndiMount::Outcome::Alert;
    spans.push_back(OutputSpan{output, Micros(run.sentAt), reported ? Micros(run.doneAt) : 0});
}
} // namespace

IndiPulseRunner::IndiPulseRunner(IndiMount& mount, GuideOutputs& outputs, const StopSignal& stop)
    : m_bridge(mount, [&stop] { return stop.Requested(); }), m_outputs(outputs)
{
}

PulseResult IndiPulseRunner::Run(int ra, int de, bool parallel)
{
    const wxString line = PulseLogLine(parallel, ra, de);
    m_outputs.Log(line);
    const IndiBridge::Run run = parallel ? m_bridge.RunParallel(ra, de) : m_bridge.RunSerial(ra, de);
    PulseResult result;
    result.failure = run.failure;
    // The line went out as the commands did; the log tells the frame's end with the same
    // words, so that a reader of the log alone sees which frame the mount did not carry out.
    if (!result.failure.empty())
        m_outputs.Log(wxString(line).Trim() + " not carried out: " + wxString::FromUTF8(result.failure) + "\n");
    AddSpan(result.outputs, run.ra, RaOutput(run.ra.ms));
    AddSpan(result.outputs, run.de, DeOutput(run.de.ms));
    return result;
}
