// The pulse record in JSON Lines.
#include "daemon/recordwriter.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "daemon/notice.h"
#include "server/clocks.h"

namespace
{
const char* VerdictName(FrameVerdict verdict)
{
    switch (verdict)
    {
    case FrameVerdict::Run:
        return "ran";
    case FrameVerdict::Late:
        return "late";
    case FrameVerdict::Invalid:
        break;
    }
    return "invalid";
}

// Junk is any byte at all, and a JSON string must be Unicode: each byte becomes the code
// point of the same number, so a reader gets the bytes back exactly, and the library
// escapes the control bytes as \u00XX.
std::string BytesAsText(std::string_view bytes)
{
    std::string text;
    for (unsigned char c : bytes)
    {
        if (c < 0x80)
        {
            text += static_cast<char>(c);
        }
        else
        {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

int OpenForAppending(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

nlohmann::ordered_json LineStart(unsigned long frame, const FrameReading& taken)
{
    nlohmann::ordered_json line;
    line["frame"] = frame;
    line["connection"] = taken.connection;
    line["recv_mono_us"] = taken.monoUs;
    line["recv_wall_us"] = taken.wallUs;
    line["recv_wall"] = LocalIsoTime(taken.wallUs);
    line["verdict"] = VerdictName(taken.verdict);
    line["mode"] = taken.parallel ? "parallel" : "serial";
    return line;
}
} // namespace

RecordWriter::RecordWriter(const std::string& path, std::FILE* notices) : m_path(path), m_notices(notices)
{
    if (path.empty())
        return;
    if (path == "-")
    {
        m_fd = STDOUT_FILENO;
        return;
    }
    m_fd = OpenForAppending(path);
    if (m_fd < 0)
        m_error = std::strerror(errno);
    m_ownsFd = m_fd >= 0;
}

RecordWriter::~RecordWriter()
{
    Close();
}

void RecordWriter::Write(const FrameReading& taken, const FrameRun* run)
{
    if (m_closed || (m_fd < 0 && !m_tap))
        return;
    nlohmann::ordered_json line = LineStart(++m_frames, taken);
    line["stamp"] = taken.frame.stamp;
    line["late_ms"] = taken.latenessMs;
    line["ra"] = taken.frame.ra;
    line["de"] = taken.frame.de;
    if (run)
    {
        line["run_ra"] = run->ra;
        line["run_de"] = run->de;
        line["capped"] = run->capped;
        line["stopped"] = run->stopped;
        // In full: neither failed nor cut short by a stop.
        line["carried_out"] = run->failure.empty() && !run->stopped;
        if (!run->failure.empty())
            line["failure"] = run->failure;
        nlohmann::ordered_json outputs = nlohmann::ordered_json::array();
        // An output that never went off (a mount that did not report its pulse done) has
        // no off time.
        for (const OutputSpan& span : run->outputs)
            outputs.push_back({{"output", OutputName(span.output)},
                               {"on_mono_us", span.onUs},
                               {"off_mono_us", span.offUs != 0 ? nlohmann::ordered_json(span.offUs) : nullptr}});
        line["outputs"] = outputs;
    }
    FrameFacts facts;
    facts.verdict = taken.verdict;
    facts.carriedOut = run && run->failure.empty() && !run->stopped;
    facts.stopped = run && run->stopped;
    facts.capped = run && run->capped;
    facts.wallUs = taken.wallUs;
    WriteLine(facts, line.dump() + '\n');
}

void RecordWriter::WriteInvalid(const FrameReading& taken, unsigned long reads, unsigned long long received)
{
    if (m_closed || (m_fd < 0 && !m_tap))
        return;
    nlohmann::ordered_json line = LineStart(++m_frames, taken);
    line["bytes"] = BytesAsText(taken.Bytes());
    line["partial"] = taken.Partial();
    line["reads"] = reads;
    line["received_bytes"] = received;
    FrameFacts facts;
    facts.reads = reads;
    facts.wallUs = taken.wallUs;
    WriteLine(facts, line.dump() + '\n');
}

// One write a line where the system allows it, so that a reader following the file (or a
// kill) sees either the whole line or a part that has no line break yet.
void RecordWriter::WriteLine(const FrameFacts& facts, const std::string& text)
{
    if (m_tap)
        m_tap(facts, text.substr(0, text.size() - 1));
    if (m_fd < 0)
        return;
    struct stat before = {};
    const bool regular = ::fstat(m_fd, &before) == 0 && S_ISREG(before.st_mode);
    std::size_t done = 0;
    int error = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (done == text.size())
    {
        if (m_lostSinceWritten != 0)
            Say("the record '" + m_path + "' is written again; " + std::to_string(m_lostSinceWritten) +
                (m_lostSinceWritten == 1 ? " line was" : " lines were") + " lost");
        m_lostSinceWritten = 0;
        return;
    }
    // A cut line would glue itself to the next one that goes: the file is cut back to
    // where this line began, which only a regular file allows.
    if (done != 0 && regular && ::ftruncate(m_fd, before.st_size) != 0)
        error = errno;
    if (m_lostSinceWritten == 0)
        Say("cannot write the record '" + m_path + "': " + std::strerror(error) +
            "; serving on, and trying again with each line");
    ++m_lostSinceWritten;
    ++m_lost;
}

void RecordWriter::Reopen()
{
    if (!m_ownsFd)
        return;
    const int fd = OpenForAppending(m_path);
    if (fd < 0)
    {
        Say("cannot reopen the record '" + m_path + "': " + std::strerror(errno) + "; writing on to the file it had");
        return;
    }
    ::close(m_fd);
    m_fd = fd;
}

void RecordWriter::Close()
{
    m_closed = true;
    if (m_fd < 0)
        return;
    if (m_lostSinceWritten != 0)
        Say(std::to_string(m_lostSinceWritten) + (m_lostSinceWritten == 1 ? " line" : " lines") +
            " of the record '" + m_path + "' could not be written");
    if (m_ownsFd)
        ::close(m_fd);
    m_fd = -1;
}

void RecordWriter::Say(const std::string& text)
{
    if (m_notices)
        SayNotice(m_notices, text);
}
