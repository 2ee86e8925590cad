// The record on its time axis, column by column.
#include "daemon/report/timecolumns.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace
{
// Condenses a record of any length into a fixed number of time columns and writes them as compact
// JSON series. Take files each line's marks, lateness, running sums and output bars under the
// column that At finds for a time. When a time lies past the last column, At merges neighbours in
// pairs and doubles the width, so memory stays constant while extremes and counts survive. Json
// skips empty columns and writes times relative to the first line's.
constexpr long long kUsPerMs = 1000;
// Indexed by Mark, so the order must match that enum.
constexpr const char* kMarkNames[] = {"late", "invalid", "failed"};
constexpr const char* kAxisNames[] = {"RA", "DE"};
enum Mark
{
    kLate,
    kInvalid,
    kFailed
};

bool IsRa(Output output)
{
    return output == Output::RaPlus || output == Output::RaMinus;
}

/// A series' times written as differences from the one before, which keeps them short.
class Times
{
public:
    // Keeps a reference to the new array inside `series`. Adding further keys to `series` does not
    // move it, as nlohmann::json keeps objects in a std::map by default.
    explicit Times(nlohmann::json& series) : m_series(series["t"] = nlohmann::json::array()) {}
    void Add(long long us)
    {
        // Times 100, 250 and 400 are written as 100, 150 and 150; the reader adds them up again.
        m_series.push_back(us - m_last);
        m_last = us;
    }

private:
    nlohmann::json& m_series;
    long long m_last = 0;
};
} // namespace

// Keeps the earliest time and the range of the values; kNone in `at` marks an empty range, whose
// lo and hi mean nothing.
void TimeColumns::Extremes::Add(long long when, long long value)
{
    if (at == kNone)
    {
        at = when;
        lo = hi = value;
        return;
    }
    at = std::min(at, when);
    lo = std::min(lo, value);
    hi = std::max(hi, value);
}

void TimeColumns::Extremes::Merge(const Extremes& later)
{
    if (later.at == kNone)
        return;
    // Adding both ends of the other range widens this one to cover it.
    Add(later.at, later.lo);
    Add(later.at, later.hi);
}

TimeColumns::Column::Column()
{
    onUs.fill(kNone);
    offUs.fill(kNone);
    markAt.fill(kNone);
    marks.fill(0);
    sumEndMs.fill(0);
}

// Folds in the column that follows this one in time. The order matters for the sums, whose end
// value is taken from `later`.
void TimeColumns::Column::Merge(const Column& later)
{
    for (std::size_t o = 0; o < kOutputCount; ++o)
    {
        // on and off are set together, so one test covers both.
        if (later.onUs[o] != kNone)
        {
            onUs[o] = onUs[o] == kNone ? later.onUs[o] : std::min(onUs[o], later.onUs[o]);
            offUs[o] = std::max(offUs[o], later.offUs[o]);
        }
        errorUs[o].Merge(later.errorUs[o]);
    }
    latenessMs.Merge(later.latenessMs);
    for (std::size_t m = 0; m < marks.size(); ++m)
    {
        // markAt has a meaning only where the count is not 0.
        if (later.marks[m] == 0)
            continue;
        markAt[m] = marks[m] == 0 ? later.markAt[m] : std::min(markAt[m], later.markAt[m]);
        marks[m] += later.marks[m];
    }
    for (std::size_t a = 0; a < sumMs.size(); ++a)
        if (later.sumMs[a].at != kNone)
        {
            sumMs[a].Merge(later.sumMs[a]);
            sumEndMs[a] = later.sumEndMs[a];
        }
}

TimeColumns::TimeColumns() : m_columns(kColumns)
{
}

// Finds the column of a wall time, widening all columns until it fits. Widening changes what each
// slot holds, so a reference from an earlier call must not be used after another one.
TimeColumns::Column& TimeColumns::At(long long wallUs)
{
    // An output's on time is after the frame's arrival, but a clock step can put a time
    // before the first line's: it goes into the first column.
    long long index = std::max(0LL, wallUs - m_originUs) >> m_shift;
    // With 4 columns of width 1, a time 9 past the origin has index 9; two rounds take it to 4 and
    // then 2, with columns 4 wide.
    while (index >= static_cast<long long>(kColumns))
    {
        for (std::size_t i = 0; i < kColumns / 2; ++i)
        {
            // Merged in a copy and written to slot i, which is never beyond 2i, so no pair still
            // to be read is overwritten.
            Column merged = m_columns[2 * i];
            merged.Merge(m_columns[2 * i + 1]);
            m_columns[i] = merged;
        }
        // The upper half still holds columns already folded into the lower; left there, they would
        // be counted twice.
        std::fill(m_columns.begin() + kColumns / 2, m_columns.end(), Column());
        ++m_shift;
        index >>= 1;
    }
    return m_columns[static_cast<std::size_t>(index)];
}

void TimeColumns::Take(const RecordLine& line)
{
    // The first line sets the origin whatever its verdict.
    if (!m_started)
    {
        m_started = true;
        m_originUs = line.wallUs;
    }
    const long long at = line.wallUs;
    switch (line.verdict)
    {
    case RecordVerdict::Invalid:
    {
        Column& column = At(at);
        if (column.marks[kInvalid] == 0)
            column.markAt[kInvalid] = at;
        // An invalid line counts as many times as its reads, and at least once.
        column.marks[kInvalid] += static_cast<std::uint32_t>(std::max(1ULL, line.reads));
        // An invalid frame adds nothing to the lateness, the sums or the bars.
        return;
    }
    case RecordVerdict::Late:
    {
        Column& column = At(at);
        if (column.marks[kLate]++ == 0)
            column.markAt[kLate] = at;
        // A late frame goes on below: it has a lateness, and what it asked for belongs to the
        // sums.
        break;
    }
    case RecordVerdict::Ran:
        if (!line.carriedOut)
        {
            Column& column = At(at);
            if (column.marks[kFailed]++ == 0)
                column.markAt[kFailed] = at;
        }
        break;
    }
    At(at).latenessMs.Add(at, line.lateMs);
    m_sumMs[0] += line.ra;
    m_sumMs[1] += line.de;
    for (std::size_t a = 0; a < m_sumMs.size(); ++a)
    {
        // Looked up anew for each use, as At may have widened the columns.
        Column& column = At(at);
        column.sumMs[a].Add(at, m_sumMs[a]);
        column.sumEndMs[a] = m_sumMs[a];
    }
    // Moves this line's monotonic times to wall time. With wall 5000000 and mono 2000000 the
    // difference is 3000000, so an output on at 2100000 is drawn at 5100000.
    const long long wallLessMono = line.wallUs - line.monoUs;
    for (std::size_t i = 0; i < line.outputCount; ++i)
    {
        const RecordOutput& out = line.outputs[i];
        // Without an off time there is no bar to draw and no length to compare.
        if (!out.off)
            continue;
        const std::size_t o = OutputIndex(out.output);
        const long long on = out.onUs + wallLessMono;
        const long long off = out.offUs + wallLessMono;
        // The whole bar belongs to the column where it starts, even if it ends in a later one.
        Column& column = At(on);
        column.onUs[o] = column.onUs[o] == kNone ? on : std::min(column.onUs[o], on);
        column.offUs[o] = std::max(column.offUs[o], off);
        if (line.carriedOut)
        {
            // The signed run length gives the asked time: run_ra of -250 ms is 250000 us, so an
            // output on for 250400 us has an error of 400.
            const long long askedUs = std::llabs(IsRa(out.output) ? line.runRa : line.runDe) * kUsPerMs;
            column.errorUs[o].Add(on, off - on - askedUs);
        }
    }
}

// Writes each series as parallel arrays in which one index means one column. Empty columns are
// left out, so a position in an array is not a column number.
std::string TimeColumns::Json() const
{
    nlohmann::json json;
    json["origin_us"] = m_originUs;
    json["width_us"] = WidthUs();
    // An output's on-time errors are of frames whose bars are in the same columns: they
    // go beside the bars, null where a column's frames were not carried out, and are
    // drawn at the column's bar, the same moment while a column holds one frame.
    nlohmann::json& bars = json["bars"];
    for (Output output : kOutputs)
    {
        const std::size_t o = OutputIndex(output);
        nlohmann::json& bar = bars[OutputName(output)];
        Times times(bar);
        nlohmann::json& lengths = bar["d"] = nlohmann::json::array();
        nlohmann::json& lo = bar["error_lo"] = nlohmann::json::array();
        nlohmann::json& hi = bar["error_hi"] = nlohmann::json::array();
        for (const Column& column : m_columns)
        {
            if (column.onUs[o] == kNone)
                continue;
            times.Add(column.onUs[o] - m_originUs);
            // Spans from the column's first on to its last off, so once a column holds several
            // pulses the pauses between them are included.
            lengths.push_back(column.offUs[o] - column.onUs[o]);
            const Extremes& error = column.errorUs[o];
            // The null keeps the error arrays in step with the bars.
            lo.push_back(error.at != kNone ? nlohmann::json(error.lo) : nlohmann::json());
            hi.push_back(error.at != kNone ? nlohmann::json(error.hi) : nlohmann::json());
        }
    }
    nlohmann::json& lateness = json["lateness"];
    {
        Times times(lateness);
        nlohmann::json& lo = lateness["lo"] = nlohmann::json::array();
        nlohmann::json& hi = lateness["hi"] = nlohmann::json::array();
        for (const Column& column : m_columns)
            if (column.latenessMs.at != kNone)
            {
                times.Add(column.latenessMs.at - m_originUs);
                lo.push_back(column.latenessMs.lo);
                hi.push_back(column.latenessMs.hi);
            }
    }
    nlohmann::json& marks = json["marks"];
    for (std::size_t m = 0; m < 3; ++m)
    {
        nlohmann::json& mark = marks[kMarkNames[m]];
        Times times(mark);
        nlohmann::json& counts = mark["n"] = nlohmann::json::array();
        for (const Column& column : m_columns)
            if (column.marks[m] != 0)
            {
                times.Add(column.markAt[m] - m_originUs);
                counts.push_back(column.marks[m]);
            }
    }
    // The running sums are taken with each valid frame, as the lateness is: their
    // columns and times are the lateness's. Each column's end is written as the change
    // from the one before, its least and most as their distance from its end.
    nlohmann::json& sums = json["sums"];
    for (std::size_t a = 0; a < 2; ++a)
    {
        nlohmann::json& sum = sums[kAxisNames[a]];
        nlohmann::json& lo = sum["lo"] = nlohmann::json::array();
        nlohmann::json& hi = sum["hi"] = nlohmann::json::array();
        nlohmann::json& end = sum["end"] = nlohmann::json::array();
        // Starting from 0 makes the first end a full value. Ends of 300 and 250 are written as 300
        // and -50; if the second column ranged from 200 to 320, its lo is -50 and its hi 70.
        long long last = 0;
        for (const Column& column : m_columns)
            if (column.sumMs[a].at != kNone)
            {
                end.push_back(column.sumEndMs[a] - last);
                lo.push_back(column.sumMs[a].lo - column.sumEndMs[a]);
                hi.push_back(column.sumMs[a].hi - column.sumEndMs[a]);
                last = column.sumEndMs[a];
            }
    }
    return json.dump();
}
