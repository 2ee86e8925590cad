// Reads wxorvalisd's record line by line as it streams in, in bounded memory: each whole
// line is parsed and handed over at once, and each line that is not one of the record's
// (a kill's partial last line, junk) is set aside with its number and why.
#ifndef WXORVALIS_DAEMON_REPORT_RECORDREADER_H
#define WXORVALIS_DAEMON_REPORT_RECORDREADER_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "daemon/report/recordline.h"

/// A line that was skipped, and why.
struct BrokenLine
{
    unsigned long long number = 0;
    std::string why;
};

/// Splits a record into lines and parses each with simdjson's DOM parser, whose
/// SIMD kernel is chosen for the machine at run time.
class RecordReader
{
public:
    using Take = std::function<void(const RecordLine& line)>;
    // The longest line taken; a record's lines are a few hundred bytes.
    static constexpr std::size_t kMaxLine = 64 * 1024;
    // Broken lines kept by number; beyond them they are only counted.
    static constexpr std::size_t kBrokenKept = 100;

    explicit RecordReader(Take take);

    // Reads `fd` to its end (what a writer has written so far). False when reading failed;
    // Error() says why.
    bool ReadAll(int fd);
    // The same from bytes in memory, in as many pieces as they come.
    void Feed(std::string_view bytes);
    // The end of the record: a last line without its line break is broken.
    void Finish();

    unsigned long long Lines() const { return m_lines; }
    unsigned long long BrokenCount() const { return m_brokenCount; }
    const std::vector<BrokenLine>& Broken() const { return m_broken; }
    const std::string& Error() const { return m_error; }

private:
    // Hands over every whole line in the buffer and keeps the rest at its start.
    void TakeLines();
    void TakeLine(const char* start, std::size_t size);
    void SetAside(std::string why);
    char* Room() { return m_buffer.data() + m_size; }
    std::size_t RoomSize() const { return m_buffer.size() - simdjson::SIMDJSON_PADDING - m_size; }

    Take m_take;
    simdjson::dom::parser m_parser;
    std::vector<char> m_buffer; // a read's room and a line's most, then simdjson's padding
    std::size_t m_size = 0;
    bool m_tooLong = false; // dropping the rest of a line past kMaxLine
    unsigned long long m_lines = 0;
    unsigned long long m_brokenCount = 0;
    std::vector<BrokenLine> m_broken;
    RecordLine m_line;
    std::string m_error;
};

#endif // WXORVALIS_DAEMON_REPORT_RECORDREADER_H
