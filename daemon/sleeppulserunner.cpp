// The switch-and-sleep pulse on the headless server's outputs.
#include "daemon/sleeppulserunner.h"

#include "daemon/daemonoutputs.h"
#include "daemon/stopsignal.h"

SleepPulseRunner::SleepPulseRunner(DaemonOutputs& outputs) : m_outputs(outputs), m_pulse(outputs, *this)
{
}

std::vector<OutputSpan> SleepPulseRunner::Run(int ra, int de, bool parallel)
{
    m_outputs.TakeSpans();
    m_pulse.Run(ra, de, parallel);
    return m_outputs.TakeSpans();
}

void SleepPulseRunner::Sleep(unsigned long ms)
{
    StopSignal::Sleep(ms);
}
