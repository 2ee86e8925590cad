// The exact figures of a record.
#include "daemon/report/nightsummary.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace
{
// On-time errors are counted µs by µs within ±131 ms, lateness ms by ms within ±65 s:
// a megabyte each, and beyond them a count of each value met.
constexpr long long kErrorHalfUs = 1 << 17;
constexpr long long kLatenessHalfMs = 1 << 16;
constexpr long long kUsPerMs = 1000;
// "2027-01-03T06:27:11.814+01:00": the offset is its last six characters.
constexpr std::size_t kZoneLength = 6;

// An empty tally gives its count alone, since a rank of nothing has no meaning. The unit ends each
// key, as in "median_us".
nlohmann::ordered_json Ranks(const ExactTally& tally, const char* unit)
{
    nlohmann::ordered_json ranks;
    ranks["count"] = tally.Count();
    if (tally.Count() != 0)
    {
        ranks[std::string("median_") + unit] = tally.Percentile(50);
        ranks[std::string("p95_") + unit] = tally.Percentile(95);
        ranks[std::string("worst_") + unit] = tally.Worst();
    }
    return ranks;
}
} // namespace

NightSummary::NightSummary()
    : m_errorUs{ExactTally(kErrorHalfUs), ExactTally(kErrorHalfUs), ExactTally(kErrorHalfUs), ExactTally(kErrorHalfUs)},
      m_latenessMs(kLatenessHalfMs)
{
}

// Lines must come in the record's order: gaps, bands and the last time are all worked out against
// the line before.
void NightSummary::Take(const RecordLine& line)
{
    if (m_lines == 0)
    {
        m_firstWallUs = line.wallUs;
        m_firstWall = std::string(line.wall);
        if (m_firstWall.size() >= kZoneLength)
            m_zone = m_firstWall.substr(m_firstWall.size() - kZoneLength);
    }
    ++m_lines;
    m_lastWallUs = line.wallUs;
    m_lastWall = std::string(line.wall);
    // NewsStream numbers frames from 1 in each run of the server, so a frame 1 marks a start. A
    // record that begins in mid-run has lines before its first counted start.
    if (line.frame == 1)
        ++m_starts;

    // A connection's band runs from its first line to its last; a new number, or the same
    // number after the server started anew, is a new connection.
    if (m_bands.empty() || line.connection != m_bands.back().connection || line.frame == 1)
    {
        ++m_connections;
        // Once the list is full, the last band stretches over all later connections. It still
        // takes their number, because the test above compares the next line with it.
        if (m_bands.size() < kBandsKept)
            m_bands.push_back({line.wallUs, line.wallUs, line.connection});
        else
            m_bands.back().connection = line.connection;
    }
    else if (line.monoUs > m_lastMonoUs)
    {
        // The length is by the monotonic clock, which a change of the wall clock cannot bend; the
        // wall times only place the gap. The band's end is still the previous line's time here, so
        // this must run before the update below. The first line of a connection never makes a gap.
        KeepGap({line.monoUs - m_lastMonoUs, m_bands.back().toUs, line.wallUs, line.connection});
    }
    m_bands.back().toUs = line.wallUs;
    m_lastMonoUs = line.monoUs;

    // An invalid line has no lateness, so it leaves before any tally. Late and run frames both add
    // theirs, but only run frames go on to the outputs.
    switch (line.verdict)
    {
    case RecordVerdict::Invalid:
        ++m_invalidLines;
        m_reads += line.reads;
        return;
    case RecordVerdict::Late:
        ++m_late;
        m_latenessMs.Add(line.lateMs);
        return;
    case RecordVerdict::Ran:
        break;
    }
    ++m_ran;
    m_latenessMs.Add(line.lateMs);
    m_capped += line.capped;
    m_stopped += line.stopped;
    if (!line.carriedOut)
    {
        ++m_notCarriedOut;
        // A stop is not recorded as a failure, so a frame not carried out and without a reason was
        // stopped.
        const std::string why = line.failure.empty() ? std::string("stopped") : std::string(line.failure);
        // Known reasons go on counting after the map is full; only new ones fall into the common
        // count, which bounds memory however many texts differ.
        auto known = m_failures.find(why);
        if (known != m_failures.end())
            ++known->second;
        else if (m_failures.size() < kFailuresKept)
            m_failures.emplace(why, 1);
        else
            ++m_otherFailures;
        // A pulse cut short would look like a huge timing error, so only frames carried out reach
        // the error tallies.
        return;
    }
    ++m_carriedOut;
    for (std::size_t i = 0; i < line.outputCount; ++i)
    {
        const RecordOutput& out = line.outputs[i];
        // Without an off time there is no length to measure.
        if (!out.off)
            continue;
        const bool ra = out.output == Output::RaPlus || out.output == Output::RaMinus;
        // The length to run is signed by direction, so its size is taken, and it is the length
        // after any cap. With run_ra -250, 250000 µs are asked; on at 1000000 and off at 1250180
        // gives an error of +180 µs, and a pulse that ends early gives a negative one.
        const long long askedUs = std::llabs(ra ? line.runRa : line.runDe) * kUsPerMs;
        m_errorUs[OutputIndex(out.output)].Add(out.offUs - out.onUs - askedUs);
    }
}

void NightSummary::KeepGap(const Gap& gap)
{
    if (m_gaps.size() < kGapsKept)
    {
        m_gaps.push_back(gap);
        return;
    }
    // With the list full, a longer gap takes the place of the shortest, so the longest ones stay,
    // in no set order. On a tie the gap already kept remains.
    auto shortest = std::min_element(m_gaps.begin(), m_gaps.end(),
                                     [](const Gap& a, const Gap& b) { return a.spanUs < b.spanUs; });
    if (gap.spanUs > shortest->spanUs)
        *shortest = gap;
}

std::string NightSummary::Json() const
{
    nlohmann::ordered_json summary;
    summary["lines"] = m_lines;
    summary["first_wall_us"] = m_firstWallUs;
    summary["last_wall_us"] = m_lastWallUs;
    summary["first_wall"] = m_firstWall;
    summary["last_wall"] = m_lastWall;
    summary["zone"] = m_zone;
    summary["server_starts"] = m_starts;
    summary["connections"] = m_connections;
    summary["ran"] = m_ran;
    summary["late"] = m_late;
    summary["invalid_lines"] = m_invalidLines;
    summary["reads"] = m_reads;
    summary["carried_out"] = m_carriedOut;
    summary["not_carried_out"] = m_notCarriedOut;
    summary["capped"] = m_capped;
    summary["stopped"] = m_stopped;
    nlohmann::ordered_json failures = nlohmann::ordered_json::array();
    for (const auto& [why, count] : m_failures)
        failures.push_back({{"why", why}, {"count", count}});
    // This counts frames, not different reasons.
    if (m_otherFailures != 0)
        failures.push_back({{"why", "other reasons"}, {"count", m_otherFailures}});
    summary["failures"] = failures;
    // Sorted in a copy, as this method is const; longest first, so the front is the longest gap.
    std::vector<Gap> gaps = m_gaps;
    std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.spanUs > b.spanUs; });
    if (!gaps.empty())
        summary["longest_gap"] = {{"us", gaps.front().spanUs}, {"from_wall_us", gaps.front().fromUs},
                                  {"to_wall_us", gaps.front().toUs}, {"connection", gaps.front().connection}};
    else
        summary["longest_gap"] = nullptr;
    nlohmann::ordered_json bands = nlohmann::ordered_json::array();
    // Bands and gaps go out as bare arrays, so the order of the values is what the page must read
    // them by.
    for (const Band& band : m_bands)
        bands.push_back({band.fromUs, band.toUs, band.connection});
    summary["bands"] = bands;
    nlohmann::ordered_json gapBands = nlohmann::ordered_json::array();
    for (const Gap& gap : gaps)
        gapBands.push_back({gap.fromUs, gap.toUs, gap.spanUs});
    summary["gaps"] = gapBands;
    nlohmann::ordered_json errors;
    for (Output output : kOutputs)
        errors[OutputName(output)] = Ranks(m_errorUs[OutputIndex(output)], "us");
    summary["error"] = errors;
    summary["lateness"] = Ranks(m_latenessMs, "ms");
    // Failure texts and times come from the record; bytes that are not UTF-8 are replaced so that
    // the dump does not throw.
    return summary.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
