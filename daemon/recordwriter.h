// The pulse record: one JSON object a line for each frame taken in, flushed line by line,
// so that a kill loses at most the line being written.
#ifndef WXORVALIS_DAEMON_RECORDWRITER_H
#define WXORVALIS_DAEMON_RECORDWRITER_H

#include <cstdio>
#include <string>
#include <vector>

#include "daemon/pulserunner.h"
#include "server/takenframe.h"

/// What became of a frame that ran: the lengths run and when each output was on.
struct FrameRun
{
    int ra = 0;
    int de = 0;
    bool capped = false;  // a length was cut to the cap
    bool stopped = false; // a stop request cut the pulse short
    std::string failure;  // why it was not carried out; empty when it was
    std::vector<OutputSpan> outputs;
};

/// Writes the record file (or standard output) in JSON Lines.
class RecordWriter
{
public:
    // "-" writes to standard output. On failure IsOpen() is false and Error() says why.
    explicit RecordWriter(const std::string& path);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    bool IsOpen() const { return m_out != nullptr; }
    const std::string& Error() const { return m_error; }

    // `run` is given exactly for a frame whose verdict is Run.
    void Write(const TakenFrame& taken, const FrameRun* run);
    void Close();

private:
    std::FILE* m_out = nullptr;
    bool m_ownsFile = false;
    unsigned long m_frames = 0;
    std::string m_error;
};

#endif // WXORVALIS_DAEMON_RECORDWRITER_H
