// Exact order statistics of whole numbers in bounded memory: a count for each value of a
// dense range, where nearly all values of a record fall, and a sparse count for each
// value outside it, so that a median or a 95th percentile over a million values is the
// value itself, not an estimate.
#ifndef WXORVALIS_DAEMON_REPORT_EXACTTALLY_H
#define WXORVALIS_DAEMON_REPORT_EXACTTALLY_H

#include <cstdint>
#include <map>
#include <vector>

/// Counts of whole numbers, exact at their unit, with ranks and the worst of them.
class ExactTally
{
public:
    // Values in [-half, half) are counted densely.
    explicit ExactTally(long long half);

    void Add(long long value);
    unsigned long long Count() const { return m_count; }
    // The value of nearest rank: the ceil(percent/100 * n)-th smallest, 1 for the
    // smallest. Meaningful only when Count() is not 0.
    long long Percentile(unsigned percent) const;
    // The value farthest from 0, with its sign; the later of two as far.
    long long Worst() const { return m_worst; }

private:
    long long m_half;
    std::vector<std::uint32_t> m_dense;
    std::map<long long, unsigned long long> m_sparse;
    unsigned long long m_count = 0;
    long long m_worst = 0;
};

#endif // WXORVALIS_DAEMON_REPORT_EXACTTALLY_H
