// The pulse record: one JSON object a line for each frame taken in, each line written at
// once, so that a kill loses at most the line being written. A line that cannot be
// written is said on standard error, not lost in silence.
#ifndef WXORVALIS_DAEMON_RECORDWRITER_H
#define WXORVALIS_DAEMON_RECORDWRITER_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "daemon/framefacts.h"
#include "daemon/ownedfd.h"
#include "daemon/pulserunner.h"
#include "server/framereading.h"

/// What became of a frame that ran: the lengths run and when each output was on.
struct FrameRun
{
    int ra = 0;
    int de = 0;
    bool capped = false;  // a length was cut to the cap
    bool stopped = false; // a stop request cut the pulse short, or came before it began
    std::string failure;  // why it was not carried out; empty when it was
    std::vector<OutputSpan> outputs;
};

/// Writes the record file (or standard output) in JSON Lines and says when it cannot.
class RecordWriter
{
public:
    // "-" writes to standard output; a file is appended to, so that a truncation by
    // copy-and-truncate rotation leaves no hole. On failure IsOpen() is false and Error()
    // says why. Failed and recovered writes are said on `notices`, one line each. An empty
    // path writes no file: the lines go to the tap only.
    RecordWriter(const std::string& path, std::FILE* notices);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Error() const { return m_error; }

    // A valid frame; `run` is given exactly for a frame whose verdict is Run.
    void Write(const FrameReading& taken, const FrameRun* run);
    // Invalid input: `taken` is the newest reading, which with the ones before it makes
    // `reads` readings of `received` bytes in all.
    void WriteInvalid(const FrameReading& taken, unsigned long reads, unsigned long long received);
    // Opens the file at its path anew, after a rotation moved or removed it; on failure
    // says so and writes on to the file it had.
    void Reopen();
    // Every line, without its line break, also goes to `tap` with its facts, whether or
    // not the file takes it.
    using Tap = std::function<void(const FrameFacts& facts, const std::string& line)>;
    void SetTap(Tap tap) { m_tap = std::move(tap); }
    // Lines that could not be written, over the whole run.
    unsigned long Lost() const { return m_lost; }
    void Close();

private:
    void WriteLine(const FrameFacts& facts, const std::string& text);
    void Say(const std::string& text);

    std::string m_path;
    Tap m_tap;
    bool m_closed = false;
    std::FILE* m_notices;
    // The record file when it is one; m_fd is where the lines go, it or standard output.
    OwnedFd m_file;
    int m_fd = -1;
    unsigned long m_frames = 0;
    unsigned long m_lost = 0;
    unsigned long m_lostSinceWritten = 0; // since the last line that went; nonzero while failing
    std::string m_error;
};

#endif // WXORVALIS_DAEMON_RECORDWRITER_H
