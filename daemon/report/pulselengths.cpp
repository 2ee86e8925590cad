// The guider's pulse lengths.
#include "daemon/report/pulselengths.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "server/frame.h"

// Counts the asked-for pulses by exact length in ms, one table per direction, and folds them into
// a histogram as JSON. Take passes each nonzero correction of a valid frame to Add, which also
// tracks the longest; Json derives the bucket width from that.
PulseLengths::PulseLengths()
{
    for (auto& counts : m_counts)
        counts.assign(static_cast<std::size_t>(Frame::kPulseMax) + 1, 0);
}

void PulseLengths::Take(const RecordLine& line)
{
    // Late frames are valid and count too.
    if (line.verdict == RecordVerdict::Invalid)
        return;
    if (line.ra != 0)
        Add(RaOutput(static_cast<int>(line.ra)), line.ra);
    if (line.de != 0)
        Add(DeOutput(static_cast<int>(line.de)), line.de);
}

void PulseLengths::Add(Output output, long long ms)
{
    // A frame's field holds at most kPulseMax; a longer one is not of a frame.
    const long long length = std::min(std::llabs(ms), static_cast<long long>(Frame::kPulseMax));
    ++m_counts[OutputIndex(output)][static_cast<std::size_t>(length)];
    m_longest = std::max(m_longest, length);
}

std::string PulseLengths::Json() const
{
    // 1, 2 or 5 times a power of ten, so that the buckets' edges read well.
    long long width = 1;
    // Takes the smallest such width whose 40 buckets reach the longest pulse: for 300 ms, widths
    // 1, 2 and 5 reach 40, 80 and 200, so it becomes 10.
    for (long long scale = 1; width * static_cast<long long>(kBuckets) < m_longest; scale *= 10)
        for (long long step : {1, 2, 5})
            if (width * static_cast<long long>(kBuckets) < m_longest)
                width = step * scale;
    nlohmann::json json;
    json["width_ms"] = width;
    for (Output output : kOutputs)
    {
        std::vector<std::uint64_t> buckets(kBuckets, 0);
        const auto& counts = m_counts[OutputIndex(output)];
        // Slot 0 stays empty, as Take skips zeros. At width 10, lengths 1 to 10 fall in bucket 0
        // and 11 in bucket 1.
        for (std::size_t length = 1; length < counts.size(); ++length)
            if (counts[length] != 0)
                buckets[std::min(kBuckets - 1, static_cast<std::size_t>((static_cast<long long>(length) - 1) / width))] +=
                    counts[length];
        json["counts"][OutputName(output)] = buckets;
    }
    return json.dump();
}
