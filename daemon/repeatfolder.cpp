// One event a second out of a run of repeated ones.
#include "daemon/repeatfolder.h"

#include <utility>

#include "server/clocks.h"

RepeatFolder::RepeatFolder(Clock clock) : m_clock(clock ? std::move(clock) : Clock(&MonotonicMicros))
{
}

bool RepeatFolder::Admit()
{
    const long long now = m_clock();
    if (m_inRun && now - m_shownUs < kPeriodUs)
    {
        ++m_folded;
        return false;
    }
    m_inRun = true;
    m_shownUs = now;
    return true;
}

unsigned long RepeatFolder::TakeFolded()
{
    const unsigned long folded = m_folded;
    m_folded = 0;
    return folded;
}

unsigned long RepeatFolder::Flush()
{
    if (m_folded != 0)
        m_shownUs = m_clock();
    return TakeFolded();
}

unsigned long RepeatFolder::End()
{
    m_inRun = false;
    return TakeFolded();
}
