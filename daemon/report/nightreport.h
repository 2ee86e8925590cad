// A whole record read into what its report shows: the reader's lines handed to the
// summary, the time columns and the pulse lengths, and all of it as the page's data.
#ifndef WXORVALIS_DAEMON_REPORT_NIGHTREPORT_H
#define WXORVALIS_DAEMON_REPORT_NIGHTREPORT_H

#include <string>
#include <string_view>

#include "daemon/report/nightsummary.h"
#include "daemon/report/pulselengths.h"
#include "daemon/report/recordreader.h"
#include "daemon/report/timecolumns.h"

/// One record's report, taken in as the record streams.
class NightReport
{
public:
    NightReport();
    NightReport(const NightReport&) = delete;
    NightReport& operator=(const NightReport&) = delete;

    // The record from a file descriptor to its end; false when reading failed.
    bool ReadAll(int fd) { return m_reader.ReadAll(fd); }
    // Or from bytes, then Finish().
    void Feed(std::string_view bytes) { m_reader.Feed(bytes); }
    void Finish() { m_reader.Finish(); }

    const RecordReader& Reader() const { return m_reader; }
    const NightSummary& Summary() const { return m_summary; }
    // Everything the page shows, as one JSON object; `name` is the record's.
    std::string DataJson(const std::string& name) const;
    // The whole page.
    std::string Html(const std::string& name) const;

private:
    NightSummary m_summary;
    TimeColumns m_columns;
    PulseLengths m_lengths;
    RecordReader m_reader;
};

#endif // WXORVALIS_DAEMON_REPORT_NIGHTREPORT_H
