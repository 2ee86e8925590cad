// The order of a pulse's switches and sleeps.
#include "server/pulse.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "server/guideoutputs.h"
#include "server/pulseline.h"
#include "server/sleeper.h"

Pulse::Pulse(GuideOutputs& outputs, Sleeper& sleeper) : m_outputs(outputs), m_sleeper(sleeper)
{
}

void Pulse::Run(int ra, int de, bool parallel)
{
    m_sleeper.PulseBegins();
    if (parallel)
        Parallel(ra, de);
    else
        Serial(ra, de);
    m_sleeper.PulseEnds();
}

void Pulse::Start(Axis axis, int ms)
{
    if (ms == 0)
        Stop(axis);
    else
        m_outputs.Switch(axis == Axis::Ra ? RaOutput(ms) : DeOutput(ms), true);
}

void Pulse::Stop(Axis axis)
{
    m_outputs.Switch(axis == Axis::Ra ? Output::RaPlus : Output::DePlus, false);
    m_outputs.Switch(axis == Axis::Ra ? Output::RaMinus : Output::DeMinus, false);
}

// The switching time is deliberately not subtracted from the sleeps: a switch is made
// fast instead, so the sleeps alone time the pulse.
void Pulse::Parallel(int ra, int de)
{
    m_outputs.Log(PulseLogLine(true, ra, de));
    if (ra == 0 && de == 0)
        return;
    m_sleeper.StartTiming();
    Start(Axis::Ra, ra);
    Start(Axis::De, de);
    const int a = std::abs(ra);
    const int d = std::abs(de);
    // The shorter axis stops first; an axis of 0 is the shorter one and is stopped again
    // after a sleep of 0 ms, so there are always two sleeps.
    const bool raFirst = a <= d;
    m_sleeper.Sleep(raFirst ? a : d);
    Stop(raFirst ? Axis::Ra : Axis::De);
    m_sleeper.Sleep(raFirst ? d - a : a - d);
    Stop(raFirst ? Axis::De : Axis::Ra);
}

void Pulse::Serial(int ra, int de)
{
    m_outputs.Log(PulseLogLine(false, ra, de));
    for (const auto& [axis, ms] : {std::pair{Axis::Ra, ra}, std::pair{Axis::De, de}})
    {
        if (ms == 0)
            continue;
        m_sleeper.StartTiming();
        Start(axis, ms);
        m_sleeper.Sleep(static_cast<unsigned long>(std::abs(ms)));
        Stop(axis);
    }
}
