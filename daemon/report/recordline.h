// One line of wxorvalisd's record as the report reads it: the fields of wxorvalisd(1)
// "RECORD FORMAT" that the report shows, the texts pointing into the reader's buffers.
#ifndef WXORVALIS_DAEMON_REPORT_RECORDLINE_H
#define WXORVALIS_DAEMON_REPORT_RECORDLINE_H

#include <cstddef>
#include <string_view>

#include "server/output.h"

enum class RecordVerdict
{
    Ran,
    Late,
    Invalid
};

/// One output of a frame that ran: when it went on and off, by the monotonic clock.
struct RecordOutput
{
    Output output = Output::RaPlus;
    long long onUs = 0;
    long long offUs = 0;
    bool off = false; // false when the mount never reported it done
};

/// The fields of one record line; those a verdict does not have stay at their defaults.
struct RecordLine
{
    unsigned long long number = 0; // of the line in the file, from 1
    unsigned long long frame = 0;
    unsigned long long connection = 0;
    long long monoUs = 0;
    long long wallUs = 0;
    std::string_view wall; // valid only while the line is handed over
    RecordVerdict verdict = RecordVerdict::Invalid;
    long long lateMs = 0;
    long long ra = 0;
    long long de = 0;
    long long runRa = 0;
    long long runDe = 0;
    bool capped = false;
    bool stopped = false;
    bool carriedOut = false;
    std::string_view failure; // valid only while the line is handed over
    unsigned long long reads = 0;
    RecordOutput outputs[kOutputCount];
    std::size_t outputCount = 0;
};

#endif // WXORVALIS_DAEMON_REPORT_RECORDLINE_H
