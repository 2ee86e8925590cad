// The order of a pulse's switches and sleeps.
#include "server/pulse.h"

#include <cstdlib>

#include "server/guideoutputs.h"
#include "server/pulseline.h"
#include "server/sleeper.h"

Pulse::Pulse(GuideOutputs& outputs, Sleeper& sleeper) : m_outputs(outputs), m_sleeper(sleeper)
{
}

void Pulse::Run(int ra, int de, bool parallel)
{
    if (parallel)
        Parallel(ra, de);
    else
        Serial(ra, de);
}

void Pulse::StartRa(int ra)
{
    if (ra > 0)
        m_outputs.SetRaPlus(true);
    else if (ra < 0)
        m_outputs.SetRaMinus(true);
    else
        m_outputs.StopRa();
}

void Pulse::StartDe(int de)
{
    if (de > 0)
        m_outputs.SetDePlus(true);
    else if (de < 0)
        m_outputs.SetDeMinus(true);
    else
        m_outputs.StopDe();
}

// The switching time is deliberately not subtracted from the sleeps: a switch is made
// fast instead, so the sleeps alone time the pulse.
void Pulse::Parallel(int ra, int de)
{
    m_outputs.Log(PulseLogLine(true, ra, de));
    if (ra == 0 && de == 0)
        return;
    StartRa(ra);
    StartDe(de);
    const int a = std::abs(ra);
    const int d = std::abs(de);
    // The shorter axis stops first; an axis of 0 is the shorter one and is stopped again
    // after a sleep of 0 ms, so there are always two sleeps.
    if (a <= d)
    {
        m_sleeper.Sleep(a);
        m_outputs.StopRa();
        m_sleeper.Sleep(d - a);
        m_outputs.StopDe();
    }
    else
    {
        m_sleeper.Sleep(d);
        m_outputs.StopDe();
        m_sleeper.Sleep(a - d);
        m_outputs.StopRa();
    }
}

void Pulse::Serial(int ra, int de)
{
    m_outputs.Log(PulseLogLine(false, ra, de));
    if (ra != 0)
    {
        StartRa(ra);
        m_sleeper.Sleep(std::abs(ra));
        m_outputs.StopRa();
    }
    if (de != 0)
    {
        StartDe(de);
        m_sleeper.Sleep(std::abs(de));
        m_outputs.StopDe();
    }
}
