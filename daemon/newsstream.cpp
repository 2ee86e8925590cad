// The server's stream of news, and the record line of each frame's account.
#include "daemon/newsstream.h"

#include <string_view>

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

void NewsStream::Frame(const FrameAccount& account)
{
    if (m_readers.empty())
        return;
    const FrameReading& taken = account.reading;
    nlohmann::ordered_json line = LineStart(++m_frames, taken);
    if (taken.verdict == FrameVerdict::Invalid)
    {
        line["bytes"] = BytesAsText(taken.Bytes());
        line["partial"] = taken.Partial();
        line["reads"] = account.reads;
        line["received_bytes"] = account.received;
    }
    else
    {
        line["stamp"] = taken.frame.stamp;
        line["late_ms"] = taken.latenessMs;
        line["ra"] = taken.frame.ra;
        line["de"] = taken.frame.de;
    }
    if (const FrameRun* run = account.run)
    {
        line["run_ra"] = run->ra;
        line["run_de"] = run->de;
        line["capped"] = run->capped;
        line["stopped"] = run->stopped;
        line["carried_out"] = run->CarriedOut();
        if (!run->result.failure.empty())
            line["failure"] = run->result.failure;
        nlohmann::ordered_json outputs = nlohmann::ordered_json::array();
        // An output that never went off (a mount that did not report its pulse done) has
        // no off time.
        for (const OutputSpan& span : run->result.outputs)
            outputs.push_back({{"output", OutputName(span.output)},
                               {"on_mono_us", span.onUs},
                               {"off_mono_us", span.offUs != 0 ? nlohmann::ordered_json(span.offUs) : nullptr}});
        line["outputs"] = outputs;
    }
    const std::string text = line.dump();
    for (NewsReader* reader : m_readers)
        reader->Frame(account, text);
}
