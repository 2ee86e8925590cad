// Tests of the command-line guide client: the frames it writes, the values and command
// lines it refuses, and the built tool itself against a loopback listening socket.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/frame.h"
#include "tests/kit/childprocess.h"
#include "tests/kit/testlistener.h"
#include "tests/kit/textshape.h"
#include "tools/guideclient.h"

namespace
{
using GuideClient::NumberStatus;
using GuideClient::Options;

// ---------------------------------------------------------------------------------------
// Frames

TEST(GuideClientFrame, WritesStampAndPulsesAsTheServerExpects)
{
    struct Case
    {
        std::uint64_t stamp;
        long ra;
        long de;
        const char* bytes;
    };
    const Case cases[] = {
        {12345, 150, -40, "M00012345R00150D-0040"},
        {0, 0, 0, "M00000000R00000D00000"},
        {99999999, -9999, 99999, "M99999999R-9999D99999"},
        {100000007, -5, 250, "M00000007R-0005D00250"},      // the stamp wraps at 10^8
        {1734567890123ULL, -120, 1, "M67890123R-0120D00001"}, // a clock far past 10^8
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(FormatGuideFrame(c.stamp, c.ra, c.de), c.bytes);
    }
}

TEST(GuideClientFrame, FieldsLandWhereTheServerReadsThem)
{
    struct Case
    {
        std::uint32_t stamp;
        int ra;
        int de;
    };
    const Case cases[] = {{12345, 150, -40}, {99999999, -9999, 99999}, {7, -5, 0}, {0, 99999, -9999}};
    for (const Case& c : cases)
    {
        const std::string bytes = FormatGuideFrame(c.stamp, c.ra, c.de);
        SCOPED_TRACE(bytes);
        ASSERT_EQ(bytes.size(), Frame::kSize);
        EXPECT_EQ(bytes[Frame::kStampMarkAt], Frame::kStampMark);
        EXPECT_EQ(bytes[Frame::kRaMarkAt], Frame::kRaMark);
        EXPECT_EQ(bytes[Frame::kDeMarkAt], Frame::kDeMark);
        // Through the server's own parser, so that the two sides cannot drift apart.
        GuideFrame frame;
        ASSERT_TRUE(ParseGuideFrame(bytes.data(), frame));
        EXPECT_EQ(frame.stamp, c.stamp);
        EXPECT_EQ(frame.ra, c.ra);
        EXPECT_EQ(frame.de, c.de);
    }
}

TEST(GuideClientFrame, AFirstStampSetsWhereTheStampsCountFrom)
{
    struct Case
    {
        std::optional<long> firstStamp;
        std::uint64_t firstClockMs;
        std::uint64_t clockMs;
        const char* bytes;
    };
    const Case cases[] = {
        {std::nullopt, 5000, 7500, "M00007500R00001D00000"}, // the machine's clock
        {99997500, 5000, 5000, "M99997500R00001D00000"},
        {99997500, 5000, 7499, "M99999999R00001D00000"},
        {99997500, 5000, 7500, "M00000000R00001D00000"}, // wrapped
        {99997500, 5000, 10000, "M00002500R00001D00000"},
        {0, 123456789, 123457789, "M00001000R00001D00000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        Options options;
        options.firstStamp = c.firstStamp;
        EXPECT_EQ(FormatGuideFrame(GuideClient::StampClockMs(options, c.firstClockMs, c.clockMs), 1, 0),
                  c.bytes);
    }
}

TEST(GuideClientFrame, BuildsNoFrameForPulsesItsFieldsCannotHold)
{
    EXPECT_EQ(FormatGuideFrame(1, Frame::kPulseMax + 1, 0), "");
    EXPECT_EQ(FormatGuideFrame(1, 0, Frame::kPulseMin - 1), "");
}

// ---------------------------------------------------------------------------------------
// Pulse values

TEST(GuideClientPulse, AcceptsWholeNumbersInRangeOnly)
{
    struct Case
    {
        const char* text;
        NumberStatus status;
        long value;
    };
    const Case cases[] = {
        {"0", NumberStatus::Ok, 0},
        {"150", NumberStatus::Ok, 150},
        {"-40", NumberStatus::Ok, -40},
        {"+150", NumberStatus::Ok, 150},
        {"00150", NumberStatus::Ok, 150},
        {"-0", NumberStatus::Ok, 0},
        {"99999", NumberStatus::Ok, 99999},
        {"-9999", NumberStatus::Ok, -9999},
        {"", NumberStatus::NotWhole, 0},
        {"12x", NumberStatus::NotWhole, 0},
        {"1e3", NumberStatus::NotWhole, 0},
        {"1.5", NumberStatus::NotWhole, 0},
        {" 150", NumberStatus::NotWhole, 0},
        {"150 ", NumberStatus::NotWhole, 0},
        {"+", NumberStatus::NotWhole, 0},
        {"-", NumberStatus::NotWhole, 0},
        {"--5", NumberStatus::NotWhole, 0},
        {"0x10", NumberStatus::NotWhole, 0},
        {"100000", NumberStatus::OutOfRange, 0},
        {"-10000", NumberStatus::OutOfRange, 0},
        // 2^64 + 150: an accumulator that wraps would read 150.
        {"18446744073709551766", NumberStatus::OutOfRange, 0},
        {"-99999999999999999999999999", NumberStatus::OutOfRange, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        constexpr long kUntouched = 424242;
        long value = kUntouched;
        EXPECT_EQ(GuideClient::ParsePulse(c.text, value), c.status);
        EXPECT_EQ(value, c.status == NumberStatus::Ok ? c.value : kUntouched);
    }
}

// ---------------------------------------------------------------------------------------
// Lines of --stdin

TEST(GuideClientInput, ReadsRaDeLinesAndSaysWhatIsWrongWithOthers)
{
    struct Case
    {
        const char* line;
        bool blank;
        long ra;
        long de;
        const char* error; // a part of the message, empty for a good line
    };
    const Case cases[] = {
        {"150 -40", false, 150, -40, ""},
        {" \t7\t 8  \r", false, 7, 8, ""},
        {"+5 -0", false, 5, 0, ""},
        {"", true, 0, 0, ""},
        {" \t \r", true, 0, 0, ""},
        {"150", false, 0, 0, "missing DE value after '150'"},
        {"1 2 3", false, 0, 0, "too many values: a line holds RA and DE, and '3' follows them"},
        {"12x 0", false, 0, 0, "RA value '12x' is not a whole number"},
        {"hello", false, 0, 0, "RA value 'hello' is not a whole number"},
        {"0 100000", false, 0, 0, "DE value '100000' is out of range -9999..99999"},
        {"100000", false, 0, 0, "RA value '100000' is out of range"},
        {"100,0", false, 0, 0, "RA value '100,0' is not a whole number (RA and DE go apart, with a blank between them)"},
        {"M00012345R00150D-0040", false, 0, 0, "RA value 'M00012345R00150D-0040' is not a whole number"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("'") + c.line + "'");
        const GuideClient::InputLine got = GuideClient::ParseInputLine(c.line);
        EXPECT_EQ(got.blank, c.blank);
        if (*c.error == '\0')
        {
            EXPECT_EQ(got.error, "");
            EXPECT_EQ(got.ra, c.ra);
            EXPECT_EQ(got.de, c.de);
        }
        else
        {
            EXPECT_NE(got.error.find(c.error), std::string::npos) << got.error;
        }
        EXPECT_EQ(got.error.find('\n'), std::string::npos) << got.error;
    }
}

// ---------------------------------------------------------------------------------------
// Command line

std::string Parse(std::vector<std::string> args, Options& options)
{
    args.insert(args.begin(), GuideClient::kProgramName);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return GuideClient::ParseCommandLine(static_cast<int>(args.size()), argv.data(), options);
}

std::string Joined(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += "[" + arg + "]";
    return text;
}

TEST(GuideClientCommandLine, ReadsOptionsAndValues)
{
    struct Case
    {
        std::vector<std::string> args;
        Options want;
    };
    const auto with = [](auto change) {
        Options options;
        change(options);
        return options;
    };
    const Case cases[] = {
        {{"150", "-40"}, with([](Options& o) { o.ra = 150, o.de = -40; })},
        {{"--host", "scope.local", "--port", "5999", "--repeat", "3", "--interval", "0", "-9999", "99999"},
         with([](Options& o) {
             o.host = "scope.local", o.port = 5999, o.repeat = 3, o.intervalMs = 0, o.ra = -9999, o.de = 99999;
         })},
        // A negative value first, an option between the values, and the = form.
        {{"-40", "--port=6000", "-0005"}, with([](Options& o) { o.ra = -40, o.de = -5, o.port = 6000; })},
        {{"--", "-1", "-2"}, with([](Options& o) { o.ra = -1, o.de = -2; })},
        // An option's value that looks like a negative number stays that option's value.
        {{"--raw", "-40"}, with([](Options& o) { o.raw = true, o.rawText = "-40"; })},
        {{"--raw", "", "--repeat", "2"}, with([](Options& o) { o.raw = true, o.rawText = "", o.repeat = 2; })},
        {{"--raw", "M00000001R00001D0000"}, with([](Options& o) { o.raw = true, o.rawText = "M00000001R00001D0000"; })},
        // Help wins over whatever follows; the next parse must not inherit the half-done scan.
        {{"-h", "--port"}, with([](Options& o) { o.help = true; })},
        {{"--help", "12x"}, with([](Options& o) { o.help = true; })},
        {{"7", "8"}, with([](Options& o) { o.ra = 7, o.de = 8; })},
        {{"-v", "-40", "7"}, with([](Options& o) { o.verbose = true, o.ra = -40, o.de = 7; })},
        {{"--raw", "x", "--verbose"}, with([](Options& o) { o.raw = true, o.rawText = "x", o.verbose = true; })},
        // Like help, the version wins over whatever follows, even a bad command line.
        {{"--stdin"}, with([](Options& o) { o.fromStdin = true; })},
        {{"-v", "--stdin", "--first-stamp", "99997500"},
         with([](Options& o) { o.verbose = true, o.fromStdin = true, o.firstStamp = 99997500; })},
        {{"--first-stamp=0", "-1", "2"}, with([](Options& o) { o.firstStamp = 0, o.ra = -1, o.de = 2; })},
        {{"--wait", "5", "1", "2"}, with([](Options& o) { o.waitSeconds = 5, o.ra = 1, o.de = 2; })},
        {{"--version", "12x"}, with([](Options& o) { o.version = true; })},
        {{"-v", "--version"}, with([](Options& o) { o.version = true; })},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Joined(c.args));
        Options got;
        ASSERT_EQ(Parse(c.args, got), "");
        EXPECT_EQ(got.host, c.want.host);
        EXPECT_EQ(got.port, c.want.port);
        EXPECT_EQ(got.ra, c.want.ra);
        EXPECT_EQ(got.de, c.want.de);
        EXPECT_EQ(got.raw, c.want.raw);
        EXPECT_EQ(got.rawText, c.want.rawText);
        EXPECT_EQ(got.repeat, c.want.repeat);
        EXPECT_EQ(got.intervalMs, c.want.intervalMs);
        EXPECT_EQ(got.help, c.want.help);
        EXPECT_EQ(got.version, c.want.version);
        EXPECT_EQ(got.verbose, c.want.verbose);
        EXPECT_EQ(got.fromStdin, c.want.fromStdin);
        EXPECT_EQ(got.firstStamp, c.want.firstStamp);
        EXPECT_EQ(got.waitSeconds, c.want.waitSeconds);
    }
}

TEST(GuideClientCommandLine, RefusesBadCommandLinesWithOneLine)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* messagePart;
    };
    const Case cases[] = {
        {{}, "missing RA and DE"},
        {{"150"}, "missing DE"},
        {{"150", "-40", "7"}, "unexpected argument '7'"},
        {{"12x", "0"}, "RA value '12x' is not a whole number"},
        {{"0", "1e3"}, "DE value '1e3' is not a whole number"},
        {{"", "0"}, "RA value '' is not a whole number"},
        {{"0", "100000"}, "DE value '100000' is out of range -9999..99999"},
        {{"-10000", "0"}, "RA value '-10000' is out of range"},
        {{"--port", "0", "1", "1"}, "bad --port '0'"},
        {{"--port", "65536", "1", "1"}, "bad --port '65536'"},
        {{"--port", "http", "1", "1"}, "bad --port 'http'"},
        {{"--port", "-1", "1", "1"}, "bad --port '-1'"},
        {{"--repeat", "0", "1", "1"}, "bad --repeat '0'"},
        {{"--repeat", "2x", "1", "1"}, "bad --repeat '2x'"},
        {{"--interval", "-5", "1", "1"}, "bad --interval '-5'"},
        {{"--host", "", "1", "1"}, "bad --host"},
        {{"1", "1", "--port"}, "option --port needs a value"},
        {{"--bogus", "1", "1"}, "unknown option '--bogus'"},
        {{"-x", "1", "1"}, "unknown option '-x'"},
        {{"--help=yes"}, "option --help takes no value"},
        {{"--version=2"}, "option --version takes no value"},
        {{"--verbose=1", "1", "1"}, "option --verbose takes no value"},
        {{"-vx", "1", "1"}, "unknown option '-x'"},
        {{"--raw", "abc", "150", "-40"}, "unexpected argument '150'"},
        {{"--stdin", "150", "-40"}, "unexpected argument '150'"},
        {{"--stdin", "--raw", "x"}, "--raw and --stdin cannot be used together"},
        {{"--stdin", "--repeat", "2"}, "--repeat repeats one frame"},
        {{"--interval", "5", "--stdin"}, "--interval repeats one frame"},
        {{"--raw", "x", "--first-stamp", "1"}, "--first-stamp stamps frames, and --raw sends none"},
        {{"--first-stamp", "100000000", "1", "1"}, "bad --first-stamp '100000000': expected a whole number 0..99999999"},
        {{"--first-stamp", "-1", "1", "1"}, "bad --first-stamp '-1'"},
        {{"--first-stamp", "1", "1"}, "missing DE"},
        {{"--wait", "-1", "1", "1"}, "bad --wait '-1': expected a whole number 0..86400"},
        {{"--wait", "1.5", "1", "1"}, "bad --wait '1.5'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Joined(c.args));
        Options options;
        const std::string message = Parse(c.args, options);
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

// ---------------------------------------------------------------------------------------
// What --verbose and --version print

TEST(GuideClientOutput, SentLineShowsTheTimeTheBytesAndWhatTheyAsk)
{
    // The time is shown in local time; UTC makes the expected texts the same everywhere.
    setenv("TZ", "UTC", 1);
    tzset();
    constexpr std::int64_t kNoon = 1766404800000; // 2025-12-22 12:00:00.000 UTC
    const auto frame = [](long ra, long de) {
        Options options;
        options.ra = ra;
        options.de = de;
        return options;
    };
    Options raw;
    raw.raw = true;
    struct Case
    {
        std::int64_t epochMs;
        std::string bytes;
        Options options;
        const char* line;
    };
    const Case cases[] = {
        {kNoon + 7, "M00012345R00150D-0040", frame(150, -40),
         "12:00:00.007 sent M00012345R00150D-0040 (RA+ 150 ms, DE- 40 ms)"},
        {kNoon + 3599999, "M00000000R-9999D00000", frame(-9999, 0),
         "12:59:59.999 sent M00000000R-9999D00000 (RA- 9999 ms, DE 0)"},
        {kNoon, "M0001234R", raw, "12:00:00.000 sent \"M0001234R\" (9 bytes)"},
        // Whatever raw text holds, the line stays one line and shows every byte.
        {kNoon, "a\"b\\c\r\n\t\x01\x7f\xe9", raw,
         "12:00:00.000 sent \"a\\\"b\\\\c\\r\\n\\t\\x01\\x7f\\xe9\" (11 bytes)"},
        {kNoon, "", raw, "12:00:00.000 sent \"\" (0 bytes)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(GuideClient::SentLine(c.epochMs, c.bytes, c.options), c.line);
    }
}

// ---------------------------------------------------------------------------------------
// The built tool against a listening socket

// Every wait here is bounded only so that a broken tool fails the test instead of hanging it.
constexpr std::chrono::milliseconds kHangGuard{20000};

std::string PortOf(const TestListener& listener)
{
    return std::to_string(listener.Port());
}

struct ToolRun
{
    int status = -1; // the exit status, -1 when the tool did not exit by itself
    std::string out;
    std::string err;
};

/// The built tool running with pipes on its standard input, output and error.
class GuideProcess
{
public:
    explicit GuideProcess(std::vector<std::string> args) : m_child(Options(std::move(args))) {}
    ~GuideProcess() { Finish(); }
    GuideProcess(const GuideProcess&) = delete;
    GuideProcess& operator=(const GuideProcess&) = delete;

    void Write(const std::string& text)
    {
        // A tool that has already stopped reading is for the caller's checks to find.
        EXPECT_TRUE(m_child.Write(text));
    }

    // Ends the input, then waits for the tool to exit.
    ToolRun Finish()
    {
        m_child.CloseInput();
        // Both pipes until the tool closes them by exiting.
        if (!m_child.ReadToEnd(kHangGuard) || !m_child.WaitForExit(kHangGuard))
        {
            ADD_FAILURE() << "the tool hung";
            m_child.Stop(SIGKILL);
        }
        return ToolRun{m_child.ExitStatus(), m_child.Out(), m_child.Err()};
    }

private:
    static ChildProcess::Options Options(std::vector<std::string> args)
    {
        ChildProcess::Options options;
        options.argv = std::move(args);
        options.argv.insert(options.argv.begin(), WXORVALIS_GUIDE_PATH);
        options.pipeInput = true;
        options.out = ChildProcess::Stream::Pipe;
        options.err = ChildProcess::Stream::Pipe;
        return options;
    }

    ChildProcess m_child;
};

ToolRun RunGuide(const std::vector<std::string>& args, const std::string& input = "")
{
    GuideProcess tool(args);
    if (!input.empty())
        tool.Write(input);
    return tool.Finish();
}

// Checks the shape every complaint must have: one line, named for the tool.
void ExpectOneLineComplaint(const ToolRun& run)
{
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(std::string(GuideClient::kProgramName) + ": ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

// A bad command line: its one line, then where to look, as GNU tools say it; status 2.
void ExpectUsageComplaint(const ToolRun& run)
{
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(std::string(GuideClient::kProgramName) + ": ", 0), 0u) << run.err;
    const std::string hint = "\nTry 'wxorvalis-guide --help' for more information.\n";
    ASSERT_GT(run.err.size(), hint.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - hint.size()), hint) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - hint.size()) << run.err;
}

std::vector<GuideFrame> ParseFrames(const std::string& bytes)
{
    std::vector<GuideFrame> frames;
    EXPECT_EQ(bytes.size() % Frame::kSize, 0u) << bytes;
    for (std::size_t at = 0; at + Frame::kSize <= bytes.size(); at += Frame::kSize)
    {
        GuideFrame frame;
        EXPECT_TRUE(ParseGuideFrame(bytes.data() + at, frame)) << bytes.substr(at, Frame::kSize);
        frames.push_back(frame);
    }
    return frames;
}

TEST(GuideTool, SendsOneFrameForRaDe)
{
    TestListener server;
    const ToolRun run = RunGuide({"--port", PortOf(server), "150", "-40"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<GuideFrame> frames = ParseFrames(server.ReceiveAll(kHangGuard));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].ra, 150);
    EXPECT_EQ(frames[0].de, -40);
}

TEST(GuideTool, RepeatsFreshlyStampedFramesOverOneConnection)
{
    struct Case
    {
        long repeat;
        long intervalMs;
    };
    for (const Case c : {Case{4, 0}, Case{3, 40}})
    {
        SCOPED_TRACE("repeat " + std::to_string(c.repeat) + " interval " + std::to_string(c.intervalMs));
        TestListener server;
        const ToolRun run = RunGuide({"--host", "localhost", "--port", PortOf(server), "--repeat",
                                  std::to_string(c.repeat), "--interval", std::to_string(c.intervalMs), "-5",
                                  "99999"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const std::vector<GuideFrame> frames = ParseFrames(server.ReceiveAll(kHangGuard));
        EXPECT_FALSE(server.HasPendingConnection()) << "a second connection";
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.repeat));
        for (std::size_t i = 0; i < frames.size(); ++i)
        {
            EXPECT_EQ(frames[i].ra, -5);
            EXPECT_EQ(frames[i].de, 99999);
            // Each frame is stamped when it goes, and frame i goes i intervals after the first.
            const std::uint64_t sinceFirst =
                (frames[i].stamp + GuideClient::kStampModulus - frames[0].stamp) % GuideClient::kStampModulus;
            EXPECT_GE(sinceFirst, i * static_cast<std::uint64_t>(c.intervalMs));
        }
    }
}

TEST(GuideTool, AFirstStampStartsTheStampsThereAndTheyWrap)
{
    TestListener server;
    const ToolRun run =
        RunGuide({"--port", PortOf(server), "--first-stamp", "99999990", "--repeat", "2", "--interval", "20", "1", "0"});
    EXPECT_EQ(run.status, 0);
    const std::vector<GuideFrame> frames = ParseFrames(server.ReceiveAll(kHangGuard));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].stamp, 99999990u);
    // 20 ms or more after the first: past the wrap, though not by the hang guard.
    EXPECT_GE(frames[1].stamp, 10u);
    EXPECT_LT(frames[1].stamp, static_cast<std::uint32_t>(kHangGuard.count()));
}

TEST(GuideTool, StdinSendsEachLinesFrameOverOneConnectionAsTheLineArrives)
{
    TestListener server;
    GuideProcess tool({"--port", PortOf(server), "--stdin"});
    const int connection = server.Accept(kHangGuard);
    ASSERT_GE(connection, 0);
    // The next line is written only once the frame of the one before has come: a tool
    // that waited for more input, or for its end, would hang here.
    const auto nextFrame = [&] {
        std::string bytes;
        pollfd readable{connection, POLLIN, 0};
        while (bytes.size() < Frame::kSize && poll(&readable, 1, static_cast<int>(kHangGuard.count())) == 1)
        {
            char chunk[Frame::kSize];
            const ssize_t n = read(connection, chunk, Frame::kSize - bytes.size());
            if (n <= 0)
                break;
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        return bytes;
    };
    const struct
    {
        const char* line;
        int ra;
        int de;
        bool last;
    } lines[] = {{"150 -40\n", 150, -40, false}, {"\n-5 7\r\n", -5, 7, false}, {"0 0", 0, 0, true}};
    for (const auto& line : lines)
    {
        SCOPED_TRACE(line.line);
        tool.Write(line.line);
        // A last line without its line end counts too, once the input ends.
        if (line.last)
            tool.Finish();
        const std::vector<GuideFrame> frames = ParseFrames(nextFrame());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].ra, line.ra);
        EXPECT_EQ(frames[0].de, line.de);
    }
    const ToolRun run = tool.Finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    char extra = 0;
    EXPECT_EQ(read(connection, &extra, 1), 0) << "more than a frame a line";
    close(connection);
    EXPECT_FALSE(server.HasPendingConnection()) << "a second connection";
}

TEST(GuideTool, StdinStopsAtABadLineAfterTheFramesBeforeIt)
{
    TestListener server;
    const ToolRun run = RunGuide({"--port", PortOf(server), "--stdin"}, "1 2\n\n3 x\n4 5\n");
    ExpectOneLineComplaint(run);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("standard input line 3: DE value 'x' is not a whole number"), std::string::npos) << run.err;
    const std::vector<GuideFrame> frames = ParseFrames(server.ReceiveAll(kHangGuard));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].ra, 1);
    EXPECT_EQ(frames[0].de, 2);
}

TEST(GuideTool, StdinThatCannotBeReadIsBadInput)
{
    TestListener server;
    ChildProcess::Options options;
    // A directory opens as standard input but fails the first read.
    options.argv = {"/bin/sh", "-c", "exec \"$0\" --port \"$1\" --stdin </", WXORVALIS_GUIDE_PATH, PortOf(server)};
    options.out = ChildProcess::Stream::Pipe;
    options.err = ChildProcess::Stream::Pipe;
    ChildProcess tool(options);
    ASSERT_TRUE(tool.ReadToEnd(kHangGuard) && tool.WaitForExit(kHangGuard));
    EXPECT_EQ(tool.ExitStatus(), 2);
    EXPECT_EQ(tool.Err(), "wxorvalis-guide: cannot read standard input: Is a directory\n");
}

TEST(GuideTool, SendsRawTextVerbatim)
{
    for (const std::string text : {"M0001234R", "M00012345R00150D-0040xyz", "-40"})
    {
        SCOPED_TRACE(text);
        TestListener server;
        const ToolRun run = RunGuide({"--port", PortOf(server), "--raw", text});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(server.ReceiveAll(kHangGuard), text);
    }
}

TEST(GuideTool, ComplainsOnOneLineWhenNobodyListens)
{
    // Bound but not listening: the port is ours, and a connection to it is refused.
    TestListener closed(TestListener::Mode::BoundOnly);
    const ToolRun run = RunGuide({"--port", PortOf(closed), "150", "-40"});
    ExpectOneLineComplaint(run);
    EXPECT_NE(run.err.find("cannot connect"), std::string::npos) << run.err;
}

TEST(GuideTool, WaitTriesAgainUntilTheServerListens)
{
    TestListener server(TestListener::Mode::BoundOnly);
    GuideProcess tool({"--wait", "10", "--port", PortOf(server), "150", "-40"});
    // Refused for a while, as a server that is still starting refuses.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(server.Listen());
    const std::vector<GuideFrame> frames = ParseFrames(server.ReceiveAll(kHangGuard));
    const ToolRun run = tool.Finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].ra, 150);
    EXPECT_EQ(frames[0].de, -40);
}

TEST(GuideTool, GivesUpOnRefusalAfterItsWaitAndAtOnceOnOtherErrorsSayingWhatToDo)
{
    TestListener closed(TestListener::Mode::BoundOnly);
    struct Case
    {
        std::vector<std::string> args;
        const char* messagePart;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    };
    const Case cases[] = {
        // A refusal says what to do next: start a server, or wait for one.
        {{"--port", PortOf(closed)},
         "Connection refused (no server listens there: start the window (wxorvalis) or wxorvalisd there, "
         "or give --wait SECONDS for one that is starting)",
         std::chrono::milliseconds(0), std::chrono::seconds(5)},
        {{"--wait", "1", "--port", PortOf(closed)},
         "Connection refused (waited 1 s; no server listens there: start the window (wxorvalis) or wxorvalisd "
         "there, or wait longer with --wait SECONDS)",
         std::chrono::seconds(1), kHangGuard},
        // Only a refusal is worth waiting out: a name that does not resolve stays so.
        {{"--wait", "10", "--host", "nosuch.invalid"}, "cannot resolve host 'nosuch.invalid'",
         std::chrono::milliseconds(0), std::chrono::seconds(5)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Joined(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"150", "-40"});
        const auto start = std::chrono::steady_clock::now();
        const ToolRun run = RunGuide(args);
        const auto took = std::chrono::steady_clock::now() - start;
        ExpectOneLineComplaint(run);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.messagePart), std::string::npos) << run.err;
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
    }
}

TEST(GuideTool, ChecksItsWholeCommandLineBeforeConnecting)
{
    const std::vector<std::string> cases[] = {
        {"150", "12x"}, {"150"}, {"1", "2", "3"}, {"--repeat", "0", "1", "1"}, {"--bogus", "1", "1"}};
    for (const std::vector<std::string>& args : cases)
    {
        SCOPED_TRACE(Joined(args));
        TestListener server;
        std::vector<std::string> withPort = {"--port", PortOf(server)};
        withPort.insert(withPort.end(), args.begin(), args.end());
        ExpectUsageComplaint(RunGuide(withPort));
        EXPECT_FALSE(server.HasPendingConnection());
    }
}

TEST(GuideTool, PrintsUsageOnHelpAndItsVersionOnVersion)
{
    struct Case
    {
        const char* option;
        std::string out;
    };
    const Case cases[] = {{"--help", GuideClient::UsageText()},
                          {"-h", GuideClient::UsageText()},
                          {"--version", GuideClient::VersionText()},
                          {"-V", GuideClient::VersionText()}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.option);
        const ToolRun run = RunGuide({c.option});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(HasShape(GuideClient::VersionText(), "wxorvalis-guide #.#.#\n")) << GuideClient::VersionText();
}

TEST(GuideTool, VerboseTellsEachFrameOnStderrAsItGoes)
{
    TestListener server;
    const auto before = std::chrono::system_clock::now();
    const ToolRun run = RunGuide({"-v", "--port", PortOf(server), "--repeat", "3", "--interval", "0", "150", "-40"});
    const auto after = std::chrono::system_clock::now();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    const std::string bytes = server.ReceiveAll(kHangGuard);
    ASSERT_EQ(bytes.size(), 3 * Frame::kSize);

    // One line per frame, naming the very bytes the server received, in order.
    // "HH:MM:SS.mmm sent <the frame's bytes> (RA+ 150 ms, DE- 40 ms)"
    const std::string shape = "99:99:99.999 sent " + std::string(Frame::kSize, '?') + " (RA+ 150 ms, DE- 40 ms)";
    constexpr std::size_t kFrameAt = 18;
    std::istringstream lines(run.err);
    std::string text;
    std::size_t count = 0;
    while (std::getline(lines, text))
    {
        SCOPED_TRACE(text);
        ASSERT_TRUE(HasShape(text, shape));
        ASSERT_LT(count, 3u);
        EXPECT_EQ(text.substr(kFrameAt, Frame::kSize), bytes.substr(count * Frame::kSize, Frame::kSize));
        // The time of day it was sent, in local time, between the start and the end of the run.
        const auto at = [](std::chrono::system_clock::time_point t) {
            const time_t seconds = std::chrono::system_clock::to_time_t(t);
            tm local{};
            localtime_r(&seconds, &local);
            return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
        };
        const int shown = std::stoi(text.substr(0, 2)) * 3600 + std::stoi(text.substr(3, 2)) * 60 +
                          std::stoi(text.substr(6, 2));
        // A run across midnight would wrap the comparison; it cannot last that long.
        if (at(before) <= at(after))
        {
            EXPECT_GE(shown, at(before));
            EXPECT_LE(shown, at(after));
        }
        ++count;
    }
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(run.err.back(), '\n');
}
} // namespace
