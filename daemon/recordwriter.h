// The pulse record: one JSON object a line for each frame taken in, each line written at
// once, so that a kill loses at most the line being written. A line that cannot be
// written is said on standard error, not lost in silence.
#ifndef WXORVALIS_DAEMON_RECORDWRITER_H
#define WXORVALIS_DAEMON_RECORDWRITER_H

#include <cstdio>
#include <string>

#include "daemon/newsreader.h"
#include "daemon/ownedfd.h"

/// Writes the record file (or standard output) in JSON Lines and says when it cannot.
class RecordWriter : public NewsReader
{
public:
    // "-" writes to standard output; a file is appended to, so that a truncation by
    // copy-and-truncate rotation leaves no hole. On failure IsOpen() is false and Error()
    // says why. Failed and recovered writes are said on `notices`, one line each.
    RecordWriter(const std::string& path, std::FILE* notices);
    ~RecordWriter() override;
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Error() const { return m_error; }

    // Writes the account's line.
    void Frame(const FrameAccount& account, const std::string& line) override;
    // Opens the file at its path anew, after a rotation moved or removed it; on failure
    // says so and writes on to the file it had.
    void Reopen();
    // Lines that could not be written, over the whole run.
    unsigned long Lost() const { return m_lost; }
    void Close();

private:
    void WriteLine(const std::string& text);
    void Say(const std::string& text);

    std::string m_path;
    bool m_closed = false;
    std::FILE* m_notices;
    // The record file when it is one; m_fd is where the lines go, it or standard output.
    OwnedFd m_file;
    int m_fd = -1;
    unsigned long m_lost = 0;
    unsigned long m_lostSinceWritten = 0; // since the last line that went; nonzero while failing
    std::string m_error;
};

#endif // WXORVALIS_DAEMON_RECORDWRITER_H
