// wxorvalis-report's reading of a record and its exact figures, on its own classes: the
// lines that are not the record's set aside by number, whatever way the bytes come, the
// ranks exact over values in and beyond their dense range, and the time columns keeping
// each extreme when they double.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "daemon/report/exacttally.h"
#include "daemon/report/nightreport.h"
#include "daemon/report/recordreader.h"
#include "daemon/report/reportoptions.h"
#include "daemon/report/timecolumns.h"

namespace
{
// Builds synthetic record lines and runs them through the report's classes, comparing the results
// with figures worked out by hand or by a second method. Ran makes one complete line as text; a
// test joins such lines, damages some, and feeds the bytes to a RecordReader, whose callback hands
// each accepted line to a vector or to a TimeColumns. Finish must follow the last Feed, before
// results are read, because a last line without its newline is only known to be incomplete then.
// The ExactTally and DefaultOutput tests need no record and call their classes directly.
std::string Ran(unsigned long long frame, long long wallUs, int ra)
{
    nlohmann::ordered_json line;
    line["frame"] = frame;
    line["connection"] = 1;
    line["recv_mono_us"] = wallUs - 1000;
    line["recv_wall_us"] = wallUs;
    line["recv_wall"] = "2027-01-03T06:00:00.000+01:00";
    line["verdict"] = "ran";
    line["mode"] = "serial";
    line["stamp"] = frame;
    line["late_ms"] = 0;
    line["ra"] = ra;
    line["de"] = 0;
    line["run_ra"] = ra;
    line["run_de"] = 0;
    line["capped"] = false;
    line["stopped"] = false;
    line["carried_out"] = true;
    // The pulse always lasts 20 us longer than asked: ra = 150 gives 150,000 + 20 = 150,020 us.
    // The time column figures below rest on that excess. A zero ra would still give an RA- entry,
    // 20 us long.
    line["outputs"] = nlohmann::ordered_json::array(
        {{{"output", ra > 0 ? "RA+" : "RA-"}, {"on_mono_us", wallUs}, {"off_mono_us", wallUs + std::abs(ra) * 1000 + 20}}});
    return line.dump() + "\n";
}

struct Read
{
    std::vector<unsigned long long> taken;
    std::vector<BrokenLine> broken;
};

// Feeds the bytes in slices of the given size, the last one possibly shorter. The piece must not
// be zero, or the loop would never advance. The count check holds only while no more lines are
// broken than the reader keeps, so this does not suit inputs with very many bad lines.
Read ReadPieces(const std::string& bytes, std::size_t piece)
{
    Read read;
    RecordReader reader([&](const RecordLine& line) { read.taken.push_back(line.number); });
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        reader.Feed(std::string_view(bytes).substr(at, piece));
    reader.Finish();
    read.broken = reader.Broken();
    EXPECT_EQ(reader.BrokenCount(), read.broken.size());
    return read;
}

// One damaged input and its expected outcome. Line numbers start at 1 and count broken lines too,
// so a good line after a broken first line is number 2.
struct BrokenCase
{
    const char* what;
    std::string bytes;
    std::vector<unsigned long long> taken;
    std::vector<unsigned long long> broken;
    const char* why; // of the first broken line
};
} // namespace

TEST(RecordReader, SetsAsideEachLineThatIsNotTheRecordsByNumber)
{
    const std::string good = Ran(1, 1'000'000, 100);
    const BrokenCase cases[] = {
        {"a kill's partial last line", good + good.substr(0, 40), {1}, {2}, "not complete"},
        {"junk between lines", good + "junkjunk\n" + good, {1, 3}, {2}, "not JSON"},
        {"an empty line", good + "\n" + good, {1, 3}, {2}, "empty"},
        {"JSON that is not an object", "[1,2]\n" + good, {2}, {1}, "not JSON"},
        {"an object without the record's fields", "{\"frame\":1}\n" + good, {2}, {1}, "missing"},
        {"a field of the wrong type", "{\"frame\":\"one\",\"connection\":1}\n" + good, {2}, {1}, "not JSON"},
        {"an unknown verdict", good.substr(0, good.find("ran")) + "won" + good.substr(good.find("ran") + 3) + good, {2}, {1},
         "unknown verdict"},
        {"bytes that are not UTF-8", "{\"frame\":1,\"x\":\"\xff\xfe\"}\n" + good, {2}, {1}, "not JSON"},
        {"a NUL in a line", std::string("{\"frame\":\0}\n", 12) + good, {2}, {1}, "not JSON"},
        {"two objects on one line", good.substr(0, good.size() - 1) + good, {}, {1}, "not JSON"},
        {"a line too long to be the record's", good + std::string(RecordReader::kMaxLine + 10, 'x') + "\n" + good, {1, 3},
         {2}, "longer than"},
        {"a too long last line without its end", good + std::string(RecordReader::kMaxLine * 3, 'x'), {1}, {2},
         "longer than"},
    };
    for (const BrokenCase& c : cases)
    {
        // One byte at a time puts a slice boundary at every possible place, 7 puts boundaries
        // inside fields, and the full size gives the whole input in one call. All three must give
        // the same result.
        for (std::size_t piece : {std::size_t(1), std::size_t(7), c.bytes.size()})
        {
            SCOPED_TRACE(std::string(c.what) + ", in pieces of " + std::to_string(piece));
            const Read read = ReadPieces(c.bytes, piece);
            EXPECT_EQ(read.taken, c.taken);
            std::vector<unsigned long long> broken;
            for (const BrokenLine& line : read.broken)
                broken.push_back(line.number);
            EXPECT_EQ(broken, c.broken);
            // A failed EXPECT does not end the test, so this guard keeps front() from being called
            // on an empty vector.
            if (!read.broken.empty())
            {
                EXPECT_NE(read.broken.front().why.find(c.why), std::string::npos) << read.broken.front().why;
            }
        }
    }
}

TEST(RecordReader, KeepsTheFirstBrokenLinesByNumberAndCountsTheRest)
{
    std::string bytes;
    for (int i = 0; i < 250; ++i)
        bytes += "junk\n";
    RecordReader reader([](const RecordLine&) {});
    reader.Feed(bytes);
    reader.Finish();
    EXPECT_EQ(reader.BrokenCount(), 250u);
    // Every line is broken, so the number of the last one kept equals how many are kept. It is an
    // ASSERT because back() needs a list that is not empty.
    ASSERT_EQ(reader.Broken().size(), RecordReader::kBrokenKept);
    EXPECT_EQ(reader.Broken().back().number, RecordReader::kBrokenKept);
}

TEST(ExactTally, RanksAreTheValuesOfNearestRankInsideAndBeyondTheDenseRange)
{
    // Values on both sides of a dense range of ±10, many of one value, negatives.
    std::vector<long long> values = {-5000, -11, -10, -3, -3, -3, 0, 4, 9, 10, 12, 400, 400, 70000};
    for (int i = 0; i < 7; ++i)
        values.push_back(2);
    ExactTally tally(10);
    for (long long v : values)
        tally.Add(v);
    // Sorted only after the tally has been filled, so the tally gets the values out of order, with
    // the 2s last.
    std::sort(values.begin(), values.end());
    for (unsigned percent : {1u, 5u, 25u, 50u, 75u, 95u, 99u, 100u})
    {
        // Rounds percent * n / 100 up in whole numbers. With 21 values, 95% gives (1995 + 99) /
        // 100 = 20, so the 20th sorted value, 400; 1% gives rank 1, which is -5000.
        const std::size_t rank = (percent * values.size() + 99) / 100;
        EXPECT_EQ(tally.Percentile(percent), values[rank - 1]) << percent << "%";
    }
    EXPECT_EQ(tally.Worst(), 70000);
    EXPECT_EQ(tally.Count(), values.size());
}

// Here the rank comes out whole: 95 * 20 / 100 is exactly 19, so rounding up must not move it on
// to 20.
TEST(ExactTally, TheNinetyFifthOfTwentyIsTheNineteenth)
{
    ExactTally tally(100);
    for (int v = 1; v <= 20; ++v)
        tally.Add(v);
    EXPECT_EQ(tally.Percentile(95), 19);
    EXPECT_EQ(tally.Percentile(50), 10);
}

TEST(TimeColumns, KeepEveryExtremeWhenTheNightOutgrowsThemAndEachFrameApartUntilThen)
{
    // A frame every 10 ms for 30 min: far more frames than columns, so columns double
    // many times; one pulse in the middle is 30 ms longer than asked.
    TimeColumns columns;
    RecordReader reader([&](const RecordLine& line) { columns.Take(line); });
    const long long start = 1'800'000'000'000'000;
    const int frames = 180'000;
    std::string bytes;
    for (int i = 0; i < frames; ++i)
    {
        // Directions alternate, so both RA outputs get bars. The middle index, 90,000, is even, so
        // the lengthened pulse is an RA- one.
        std::string line = Ran(static_cast<unsigned long long>(i + 1), start + i * 10'000LL, i % 2 ? 5 : -5);
        if (i == frames / 2)
        {
            // The search text is 13 characters long, so off points at the first digit. stoll stops
            // at the closing brace, and the text from that brace on is put back unchanged, which
            // works because off_mono_us is the last field of its object.
            const std::size_t off = line.find("off_mono_us\":") + 13;
            const long long was = std::stoll(line.substr(off));
            line = line.substr(0, off) + std::to_string(was + 30'000) + line.substr(line.find('}', off));
        }
        bytes += line;
    }
    reader.Feed(bytes);
    reader.Finish();
    const auto json = nlohmann::json::parse(columns.Json());
    // The two checks bracket the width: all columns together span the 1,800 s of frames, while at
    // half the width they would not. One doubling too many or too few fails.
    EXPECT_GE(columns.WidthUs() * static_cast<long long>(TimeColumns::kColumns), frames * 10'000LL);
    EXPECT_LT(columns.WidthUs() * static_cast<long long>(TimeColumns::kColumns) / 2, frames * 10'000LL);
    long long most = 0;
    for (const char* output : {"RA+", "RA-"})
        for (const auto& hi : json["bars"][output]["error_hi"])
            if (!hi.is_null())
                most = std::max(most, hi.get<long long>());
    // The 20 us that each pulse has over what was asked, plus the 30,000 added to the middle one.
    // Averaging it with its neighbours when columns merge would give less.
    EXPECT_EQ(most, 30'020);
    // Fewer frames than columns: each column one frame, its bar the pulse itself.
    TimeColumns few;
    RecordReader fewReader([&](const RecordLine& line) { few.Take(line); });
    fewReader.Feed(Ran(1, start, 150) + Ran(2, start + 1'500'000, -80));
    fewReader.Finish();
    const auto fewJson = nlohmann::json::parse(few.Json());
    EXPECT_EQ(fewJson["bars"]["RA+"]["d"], nlohmann::json::array({150'020}));
    EXPECT_EQ(fewJson["bars"]["RA-"]["d"], nlohmann::json::array({80'020}));
    // Counted from the first line's recv_mono_us, which is 1,000 us before start: 1,500,000 +
    // 1,000.
    EXPECT_EQ(fewJson["bars"]["RA-"]["t"], nlohmann::json::array({1'501'000}));
}

// A .jsonl ending is replaced, while the other names get .html added. A dot in a directory name or
// at the start of a file name is not taken for an ending. page.html becomes page.html.html, since
// keeping the name would overwrite the input, and "-" is passed through as it is.
TEST(ReportCommandLine, WritesThePageBesideTheRecordAndNeverOverIt)
{
    EXPECT_EQ(ReportCommandLine::DefaultOutput("night.jsonl"), "night.html");
    EXPECT_EQ(ReportCommandLine::DefaultOutput("/var/log/wxorvalisd/record"), "/var/log/wxorvalisd/record.html");
    EXPECT_EQ(ReportCommandLine::DefaultOutput("logs.d/record"), "logs.d/record.html");
    EXPECT_EQ(ReportCommandLine::DefaultOutput(".record"), ".record.html");
    EXPECT_EQ(ReportCommandLine::DefaultOutput("page.html"), "page.html.html");
    EXPECT_EQ(ReportCommandLine::DefaultOutput("-"), "-");
}
