// The switch-and-sleep pulse on the headless server's outputs.
#include "daemon/sleeppulserunner.h"

#include "daemon/daemonoutputs.h"
#include "server/kestrin.h"

SleepPulseRunner::SleepPulseRunner(wxKestrin& server, DaemonOutputs& outputs) : m_server(server), m_outputs(outputs)
{
}

std::vector<OutputSpan> SleepPulseRunner::Run(int ra, int de, bool parallel)
{
    m_outputs.TakeSpans();
    if (parallel)
        m_server.PulseParallel(ra, de);
    else
        m_server.PulseSerial(ra, de);
    return m_outputs.TakeSpans();
}
