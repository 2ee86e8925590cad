// The record on its time axis in bounded memory: a fixed number of columns, each the
// extremes of what happened in it, whose width doubles (two columns becoming one) when
// the night outgrows them. A column is never wider than a pixel of the night's plot, so
// that no minimum or maximum is lost there, and when the frames are fewer than the
// columns each holds one frame: zoomed in, a column is a single pulse, exact.
#ifndef WXORVALIS_DAEMON_REPORT_TIMECOLUMNS_H
#define WXORVALIS_DAEMON_REPORT_TIMECOLUMNS_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "daemon/report/recordline.h"

/// The record reduced to columns of time, each with its extremes.
class TimeColumns
{
public:
    static constexpr std::size_t kColumns = 1 << 16;
    static constexpr int kFirstShift = 10; // 1.024 ms, doubled as needed

    TimeColumns();
    void Take(const RecordLine& line);
    long long WidthUs() const { return 1LL << m_shift; }
    // The columns as a JSON object, times in µs from the first line's, each series
    // only where it has something (an output's on-time errors beside its bars), its
    // times as differences from the one before.
    std::string Json() const;

private:
    static constexpr long long kNone = INT64_MIN;
    /// The least and the most of one series in one column, and when the first of it was.
    struct Extremes
    {
        long long at = kNone;
        long long lo = 0;
        long long hi = 0;
        void Add(long long when, long long value);
        void Merge(const Extremes& later);
    };
    /// What one column of time holds.
    struct Column
    {
        std::array<long long, kOutputCount> onUs;  // the earliest an output went on
        std::array<long long, kOutputCount> offUs; // and the latest it went off
        std::array<Extremes, kOutputCount> errorUs;
        Extremes latenessMs;
        std::array<long long, 3> markAt;
        std::array<std::uint32_t, 3> marks; // late, invalid readings, not carried out
        std::array<Extremes, 2> sumMs;      // RA, DE: the running sums
        std::array<long long, 2> sumEndMs;
        Column();
        void Merge(const Column& later);
    };
    Column& At(long long wallUs);

    std::vector<Column> m_columns;
    bool m_started = false;
    long long m_originUs = 0;
    int m_shift = kFirstShift;
    std::array<long long, 2> m_sumMs{};
};

#endif // WXORVALIS_DAEMON_REPORT_TIMECOLUMNS_H
