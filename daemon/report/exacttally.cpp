// Exact ranks of whole numbers.
#include "daemon/report/exacttally.h"

#include <cstdlib>

ExactTally::ExactTally(long long half) : m_half(half), m_dense(static_cast<std::size_t>(2 * half), 0)
{
}

void ExactTally::Add(long long value)
{
    const long long slot = value + m_half;
    // A dense count would wrap after four billion of one value: such a value goes on
    // counting in the sparse part.
    if (slot >= 0 && slot < 2 * m_half && m_dense[static_cast<std::size_t>(slot)] != UINT32_MAX)
        ++m_dense[static_cast<std::size_t>(slot)];
    else
        ++m_sparse[value];
    if (m_count == 0 || std::llabs(value) >= std::llabs(m_worst))
        m_worst = value;
    ++m_count;
}

long long ExactTally::Percentile(unsigned percent) const
{
    // In whole numbers: 0.95 * 20 is 19.000000000000004 in floating point.
    unsigned long long rank = (percent * m_count + 99) / 100;
    if (rank < 1)
        rank = 1;
    // Walked in order: the sparse values below the dense range, the dense range with
    // the sparse values inside it (a value past a full dense count), and those above.
    unsigned long long seen = 0;
    auto sparse = m_sparse.begin();
    for (; sparse != m_sparse.end() && sparse->first < -m_half; ++sparse)
        if ((seen += sparse->second) >= rank)
            return sparse->first;
    for (long long slot = 0; slot < 2 * m_half; ++slot)
    {
        const long long value = slot - m_half;
        seen += m_dense[static_cast<std::size_t>(slot)];
        if (sparse != m_sparse.end() && sparse->first == value)
            seen += (sparse++)->second;
        if (seen >= rank)
            return value;
    }
    for (; sparse != m_sparse.end(); ++sparse)
        if ((seen += sparse->second) >= rank)
            return sparse->first;
    return m_worst;
}
