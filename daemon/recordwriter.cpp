// The pulse record in JSON Lines.
#include "daemon/recordwriter.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <nlohmann/json.hpp>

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
std::string BytesAsText(const std::string& bytes)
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
} // namespace

RecordWriter::RecordWriter(const std::string& path)
{
    if (path == "-")
    {
        m_out = stdout;
        return;
    }
    m_out = std::fopen(path.c_str(), "we");
    if (!m_out)
        m_error = std::strerror(errno);
    m_ownsFile = m_out != nullptr;
}

RecordWriter::~RecordWriter()
{
    Close();
}

void RecordWriter::Write(const TakenFrame& taken, const FrameRun* run)
{
    if (!m_out)
        return;
    nlohmann::ordered_json line;
    line["frame"] = ++m_frames;
    line["connection"] = taken.connection;
    line["recv_mono_us"] = taken.monoUs;
    line["recv_wall_us"] = taken.wallUs;
    line["recv_wall"] = LocalIsoTime(taken.wallUs);
    line["verdict"] = VerdictName(taken.verdict);
    line["mode"] = taken.parallel ? "parallel" : "serial";
    if (taken.verdict == FrameVerdict::Invalid)
    {
        line["bytes"] = BytesAsText(taken.bytes);
        line["partial"] = taken.partial;
    }
    else
    {
        line["stamp"] = taken.frame.stamp;
        line["ra"] = taken.frame.ra;
        line["de"] = taken.frame.de;
    }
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
            outputs.push_back({{"output", span.output},
                               {"on_mono_us", span.onUs},
                               {"off_mono_us", span.offUs != 0 ? nlohmann::ordered_json(span.offUs) : nullptr}});
        line["outputs"] = outputs;
    }
    // One write a line where the system allows it, so that a reader following the file
    // (or a kill) sees either the whole line or a part that has no line break yet.
    const std::string text = line.dump() + '\n';
    const int fd = fileno(m_out);
    for (std::size_t done = 0; done < text.size();)
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
}

void RecordWriter::Close()
{
    if (!m_out)
        return;
    if (m_ownsFile)
        std::fclose(m_out);
    m_out = nullptr;
}
