// The figures of a whole record, exact whatever its length: the span, the connections
// and the longest gaps, frames by verdict, what was and was not carried out and why, and
// the on-time error of each output and the lateness of the frames with their ranks.
#ifndef WXORVALIS_DAEMON_REPORT_NIGHTSUMMARY_H
#define WXORVALIS_DAEMON_REPORT_NIGHTSUMMARY_H

#include <array>
#include <map>
#include <string>
#include <vector>

#include "daemon/report/exacttally.h"
#include "daemon/report/recordline.h"

/// The summary's figures, taken a line at a time.
class NightSummary
{
public:
    // Bands of connections kept apart; beyond them a new connection widens the last band.
    static constexpr std::size_t kBandsKept = 2000;
    // The longest gaps kept to be shown as bands.
    static constexpr std::size_t kGapsKept = 32;
    // Reasons of failure told apart; beyond them the rest are counted as one.
    static constexpr std::size_t kFailuresKept = 64;

    NightSummary();
    void Take(const RecordLine& line);
    unsigned long long Lines() const { return m_lines; }
    // The record's zone offset, "+01:00", from its first line's time.
    const std::string& Zone() const { return m_zone; }
    long long FirstWallUs() const { return m_firstWallUs; }
    // The summary as a JSON object.
    std::string Json() const;

private:
    struct Band
    {
        long long fromUs;
        long long toUs;
        unsigned long long connection;
    };
    struct Gap
    {
        long long spanUs;
        long long fromUs; // wall times of the frames before and after
        long long toUs;
        unsigned long long connection;
    };
    void KeepGap(const Gap& gap);

    unsigned long long m_lines = 0;
    long long m_firstWallUs = 0;
    long long m_lastWallUs = 0;
    std::string m_firstWall;
    std::string m_lastWall;
    std::string m_zone;
    unsigned long long m_ran = 0;
    unsigned long long m_late = 0;
    unsigned long long m_invalidLines = 0;
    unsigned long long m_reads = 0;
    unsigned long long m_carriedOut = 0;
    unsigned long long m_notCarriedOut = 0;
    unsigned long long m_capped = 0;
    unsigned long long m_stopped = 0;
    unsigned long long m_starts = 0; // lines numbered 1: the server started anew
    std::map<std::string, unsigned long long> m_failures;
    unsigned long long m_otherFailures = 0;
    unsigned long long m_connections = 0;
    std::vector<Band> m_bands;
    long long m_lastMonoUs = 0;
    std::vector<Gap> m_gaps;
    std::array<ExactTally, kOutputCount> m_errorUs;
    ExactTally m_latenessMs;
};

#endif // WXORVALIS_DAEMON_REPORT_NIGHTSUMMARY_H
