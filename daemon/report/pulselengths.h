// What the guider asked for, direction by direction: a count of each pulse length, exact.
#ifndef WXORVALIS_DAEMON_REPORT_PULSELENGTHS_H
#define WXORVALIS_DAEMON_REPORT_PULSELENGTHS_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "daemon/report/recordline.h"

/// The lengths of the pulses asked for in the valid frames, per direction.
class PulseLengths
{
public:
    // Buckets of the histogram the page draws; their width is a round number of ms.
    static constexpr std::size_t kBuckets = 40;

    PulseLengths();
    void Take(const RecordLine& line);
    // Per direction the counts in kBuckets buckets of one width, from 1 ms.
    std::string Json() const;

private:
    void Add(Output output, long long ms);
    std::array<std::vector<std::uint64_t>, kOutputCount> m_counts;
    long long m_longest = 0;
};

#endif // WXORVALIS_DAEMON_REPORT_PULSELENGTHS_H
