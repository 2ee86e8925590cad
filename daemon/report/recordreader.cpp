// The record's lines, read as they stream in.
#include "daemon/report/recordreader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

namespace
{
// Cuts a byte stream into lines, parses each as a JSON object and hands the good ones to the
// callback. ReadAll and Feed both append bytes at the end of one fixed buffer and let TakeLines
// consume the whole lines; the unfinished rest moves to the front for the next piece. A line that
// fails at any step goes to SetAside under its number, and reading goes on. ReadAll calls Finish
// at the end of the input, while a user of Feed must call it after the last piece.
constexpr std::size_t kReadSize = 1 << 20;

// The record's required fields, one bit each.
enum Field : unsigned
{
    kFrame = 1,
    kConnection = 2,
    kMono = 4,
    kWall = 8,
    kWallText = 16,
    kVerdict = 32,
};
// Fields outside this mask may be missing and then keep RecordLine's defaults.
constexpr unsigned kRequired = kFrame | kConnection | kMono | kWall | kWallText | kVerdict;

// Leaves `output` untouched when the name is unknown.
bool OutputNamed(std::string_view name, Output& output)
{
    for (Output o : kOutputs)
        if (name == OutputName(o))
        {
            output = o;
            return true;
        }
    return false;
}

// Throws on a malformed entry, so TakeLine sets the whole line aside rather than handing over some
// of its outputs.
void ReadOutputs(simdjson::dom::array outputs, RecordLine& line)
{
    line.outputCount = 0;
    for (simdjson::dom::object entry : outputs)
    {
        // Checked before the slot is taken, as the array has room for kOutputCount entries only.
        if (line.outputCount == kOutputCount)
            throw std::runtime_error("more than four outputs");
        RecordOutput& out = line.outputs[line.outputCount];
        unsigned seen = 0;
        for (const simdjson::dom::key_value_pair field : entry)
        {
            const std::string_view key = field.key;
            const simdjson::dom::element value = field.value;
            if (key == "output")
            {
                if (!OutputNamed(std::string_view(value.get_string()), out.output))
                    throw std::runtime_error("an output that is none of RA+, RA-, DE+, DE-");
                seen |= 1;
            }
            else if (key == "on_mono_us")
            {
                out.onUs = value.get_int64();
                seen |= 2;
            }
            else if (key == "off_mono_us")
            {
                // A null off time is a legal value, an output never reported done, but the key
                // itself must be there: its bit is set either way.
                out.off = !value.is_null();
                out.offUs = out.off ? static_cast<long long>(value.get_int64()) : 0;
                seen |= 4;
            }
        }
        // 7 is 1 + 2 + 4, all three keys seen.
        if (seen != 7)
            throw std::runtime_error("an output without output, on_mono_us or off_mono_us");
        ++line.outputCount;
    }
}

RecordVerdict VerdictNamed(std::string_view name)
{
    if (name == "ran")
        return RecordVerdict::Ran;
    if (name == "late")
        return RecordVerdict::Late;
    if (name == "invalid")
        return RecordVerdict::Invalid;
    throw std::runtime_error("an unknown verdict");
}
} // namespace

// TakeLines leaves at most kMaxLine bytes behind, so at least kReadSize bytes of room are free for
// the next read. The room never shrinks to 0, where read() would return 0 and look like the end of
// the file.
RecordReader::RecordReader(Take take)
    : m_take(std::move(take)), m_buffer(kReadSize + kMaxLine + simdjson::SIMDJSON_PADDING)
{
}

bool RecordReader::ReadAll(int fd)
{
    for (;;)
    {
        const ssize_t n = ::read(fd, Room(), RoomSize());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            // Finish is not called here, so an unfinished line held in the buffer is neither
            // counted nor set aside.
            m_error = std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        m_size += static_cast<std::size_t>(n);
        TakeLines();
    }
    Finish();
    return true;
}

void RecordReader::Feed(std::string_view bytes)
{
    while (!bytes.empty())
    {
        // A piece larger than the room goes in by parts, with TakeLines freeing room between them.
        const std::size_t n = std::min(bytes.size(), RoomSize());
        std::memcpy(Room(), bytes.data(), n);
        m_size += n;
        bytes.remove_prefix(n);
        TakeLines();
    }
}

void RecordReader::Finish()
{
    // After a record that ends in a line break nothing is left over. An overlong line may have had
    // its bytes dropped already, so the flag must be tested besides the size.
    if (m_size == 0 && !m_tooLong)
        return;
    ++m_lines;
    SetAside(m_tooLong ? "longer than " + std::to_string(kMaxLine) + " bytes" : "not complete (no line end)");
    m_size = 0;
    m_tooLong = false;
}

// Consumes the buffer up to its last line break. Each line is counted before it is judged, because
// TakeLine and SetAside take its number from m_lines.
void RecordReader::TakeLines()
{
    const char* start = m_buffer.data();
    const char* const end = start + m_size;
    while (const char* newline = static_cast<const char*>(std::memchr(start, '\n', end - start)))
    {
        ++m_lines;
        // With the flag set, these bytes are only the tail of a line whose start was dropped;
        // however short, they must not be parsed as a line. The overlong line is thus counted and
        // set aside once, at its line break.
        if (m_tooLong || static_cast<std::size_t>(newline - start) > kMaxLine)
        {
            SetAside("longer than " + std::to_string(kMaxLine) + " bytes");
            m_tooLong = false;
        }
        else
        {
            TakeLine(start, newline - start);
        }
        start = newline + 1;
    }
    m_size = end - start;
    if (m_size > kMaxLine)
    {
        // The line's start is gone: its end, when it comes, is the end of a broken line.
        m_tooLong = true;
        m_size = 0;
    }
    // The rest can overlap its new place, hence memmove and not memcpy.
    std::memmove(m_buffer.data(), start, m_size);
}

// Hands the line over only after all of it has parsed and the required fields were seen. The texts
// in `line` point into the parser's own storage, which the next parse overwrites.
void RecordReader::TakeLine(const char* start, std::size_t size)
{
    if (size == 0)
    {
        SetAside("empty");
        return;
    }
    RecordLine& line = m_line;
    // Clears what the previous line left, since an absent field is not written below.
    line = RecordLine();
    line.number = m_lines;
    // A bit is set only after its value converted; a value of the wrong type throws and ends the
    // line.
    unsigned seen = 0;
    try
    {
        // The buffer goes on past the line, padding included, as simdjson reads ahead.
        const simdjson::dom::object object = m_parser.parse(start, size, false).get_object();
        // Keys not named below are ignored, and a repeated key overwrites the earlier value.
        for (const simdjson::dom::key_value_pair field : object)
        {
            const std::string_view key = field.key;
            const simdjson::dom::element value = field.value;
            if (key == "frame")
            {
                line.frame = value.get_uint64();
                seen |= kFrame;
            }
            else if (key == "connection")
            {
                line.connection = value.get_uint64();
                seen |= kConnection;
            }
            else if (key == "recv_mono_us")
            {
                line.monoUs = value.get_int64();
                seen |= kMono;
            }
            else if (key == "recv_wall_us")
            {
                line.wallUs = value.get_int64();
                seen |= kWall;
            }
            else if (key == "recv_wall")
            {
                line.wall = value.get_string();
                seen |= kWallText;
            }
            else if (key == "verdict")
            {
                line.verdict = VerdictNamed(value.get_string());
                seen |= kVerdict;
            }
            else if (key == "late_ms")
                line.lateMs = value.get_int64();
            else if (key == "ra")
                line.ra = value.get_int64();
            else if (key == "de")
                line.de = value.get_int64();
            else if (key == "run_ra")
                line.runRa = value.get_int64();
            else if (key == "run_de")
                line.runDe = value.get_int64();
            else if (key == "capped")
                line.capped = value.get_bool();
            else if (key == "stopped")
                line.stopped = value.get_bool();
            else if (key == "carried_out")
                line.carriedOut = value.get_bool();
            else if (key == "failure")
                line.failure = value.get_string();
            else if (key == "reads")
                line.reads = value.get_uint64();
            else if (key == "outputs")
                ReadOutputs(value.get_array(), line);
        }
    }
    catch (const simdjson::simdjson_error& error)
    {
        SetAside(std::string("not JSON of the record: ") + error.what());
        return;
    }
    catch (const std::runtime_error& error)
    {
        SetAside(std::string("not a line of the record: ") + error.what());
        return;
    }
    if ((seen & kRequired) != kRequired)
    {
        SetAside("not a line of the record: frame, connection, recv_mono_us, recv_wall_us, recv_wall or verdict missing");
        return;
    }
    // Outside the try block, so an exception from the callback reaches the caller instead of
    // marking the line as broken.
    m_take(line);
}

void RecordReader::SetAside(std::string why)
{
    // Counts every broken line but keeps the text of the first kBrokenKept only, which bounds the
    // memory a file of junk can take.
    ++m_brokenCount;
    if (m_broken.size() < kBrokenKept)
        m_broken.push_back({m_lines, std::move(why)});
}
