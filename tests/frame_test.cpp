// The frame layout, its fields, the lateness test and the reading loop, without a socket.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "server/frame.h"
#include "server/framereader.h"
#include "tools/guideclient.h"

namespace
{
/// A stream that hands out what it holds, up to the asked size, as a non-waiting socket does.
class FakeStream
{
public:
    void Arrive(const std::string& bytes) { m_held += bytes; }
    void Read(void* buffer, std::uint32_t size)
    {
        m_last = std::min<std::size_t>(size, m_held.size());
        std::memcpy(buffer, m_held.data(), m_last);
        m_held.erase(0, m_last);
    }
    std::uint32_t LastCount() const { return static_cast<std::uint32_t>(m_last); }
    void Unread(const void* buffer, std::uint32_t size) { m_held.insert(0, static_cast<const char*>(buffer), size); }
    const std::string& Held() const { return m_held; }

private:
    std::string m_held;
    std::size_t m_last = 0;
};

struct FieldCase
{
    const char* text;
    long value;
};
} // namespace

TEST(FrameField, ReadsAsTheStandardConversionWithinItsBytes)
{
    const FieldCase cases[] = {
        {"00150", 150}, {"+0150", 150}, {"  150", 150}, {"-0040", -40}, {"-40  ", -40}, {"  -40", -40},
        {"12x45", 12},  {"abcde", 0},   {"+-150", 0},   {"\t0042", 42}, {"-----", 0},   {"     ", 0},
        {"99999", 99999}, {"-9999", -9999}, {"0 150", 0},
    };
    for (const FieldCase& c : cases)
        EXPECT_EQ(ReadFrameField(c.text, Frame::kPulseLen), c.value) << '"' << c.text << '"';
}

TEST(FrameField, StopsAtItsLastByte)
{
    // Digits right after the field, as in a buffer that holds more than one frame, are not read.
    EXPECT_EQ(ReadFrameField("00002999", Frame::kPulseLen), 2);
}

TEST(GuideFrameParse, TakesTheStampAsUnsigned32Bit)
{
    const struct
    {
        const char* frame;
        std::uint32_t stamp;
    } cases[] = {
        {"M00012345R00150D-0040", 12345u},
        {"M99999999R00000D00000", 99999999u},
        {"M-0000040R00000D00000", 4294967296u - 40u},
        {"M-9999999R00000D00000", 4294967296u - 9999999u},
        {"M    1234R00000D00000", 1234u},
    };
    for (const auto& c : cases)
    {
        GuideFrame parsed;
        ASSERT_TRUE(ParseGuideFrame(c.frame, parsed)) << c.frame;
        EXPECT_EQ(parsed.stamp, c.stamp) << c.frame;
    }
}

TEST(GuideFrameParse, ReadsBothPulsesAndChecksTheThreeMarkers)
{
    const struct
    {
        const char* frame;
        bool valid;
        int ra;
        int de;
    } cases[] = {
        {"M00012345R00150D-0040", true, 150, -40},
        {"M00000000R-9999D99999", true, -9999, 99999},
        {"M00000000R  -40D12x45", true, -40, 12},
        {"X00012345R00150D-0040", false, 0, 0},
        {"M00012345X00150D-0040", false, 0, 0},
        {"M00012345R00150X-0040", false, 0, 0},
        {"m00012345r00150d-0040", false, 0, 0},
    };
    for (const auto& c : cases)
    {
        GuideFrame parsed;
        EXPECT_EQ(ParseGuideFrame(c.frame, parsed), c.valid) << c.frame;
        if (c.valid)
        {
            EXPECT_EQ(parsed.ra, c.ra) << c.frame;
            EXPECT_EQ(parsed.de, c.de) << c.frame;
        }
    }
}

TEST(TimeBase, FirstFrameFixesItAndLaterOnesAreLateFrom2000Ms)
{
    long long timeBase = 0;
    // The first frame runs whatever its stamp and fixes the base: now - stamp.
    EXPECT_FALSE(IsFrameLate(timeBase, 1'000'000, 99'999'999u));
    EXPECT_EQ(timeBase, 1'000'000 - 99'999'999LL);

    timeBase = 0;
    ASSERT_FALSE(IsFrameLate(timeBase, 10'000, 1'000));
    const struct
    {
        long long now;
        std::uint32_t stamp;
        bool late;
        long long latency;
    } later[] = {
        {10'000 + 2'999, 2'000, false, 1'999},
        {10'000 + 3'000, 2'000, true, 2'000},
        {10'000 + 500, 5'000, false, -3'500}, // client clock jumped forward: negative latency runs
        {20'000, 0, true, 11'000},            // client clock fell back
    };
    for (const auto& c : later)
    {
        EXPECT_EQ(IsFrameLate(timeBase, c.now, c.stamp), c.late) << "now " << c.now << " stamp " << c.stamp;
        EXPECT_EQ(FrameLatency(timeBase, c.now, c.stamp), c.latency) << "now " << c.now << " stamp " << c.stamp;
    }
    EXPECT_EQ(timeBase, 9'000) << "the base stays fixed for the connection";
}

namespace
{
// The stamp of a frame whose stamp field reads `field`, as the parser hands it on.
std::uint32_t StampOf(const char* field)
{
    const std::string frame = std::string("M") + field + "R00000D00000";
    GuideFrame parsed;
    EXPECT_TRUE(ParseGuideFrame(frame.c_str(), parsed)) << frame;
    return parsed.stamp;
}

struct LatenessCase
{
    const char* what;
    const char* firstStamp;
    long long readAfter; // ms by the server's clock since the first frame was read
    const char* stamp;
    bool late;
};
} // namespace

TEST(TimeBase, AWrapOfTheClientClockCostsNoFrame)
{
    // A client 1 s before its wrap; the server's clock is the monotonic one, far above any stamp.
    constexpr long long kFirstRead = 200'000'000 + 5'000'000;
    const LatenessCase cases[] = {
        {"on time across the wrap", "99999000", 1'500 + 1'999, "00000500", false},
        {"late across the wrap", "99999000", 1'500 + 2'000, "00000500", true},
        {"late before the wrap", "99999000", 500 + 2'000, "99999500", true},
        {"a fall back that is no wrap", "99999000", 0, "99994000", true},
        {"a jump forward by an hour", "99999000", 10, "03599000", false},
        {"on time after 20 h, one wrap", "99999000", 72'000'000 + 1'999, "71999000", false},
        {"late after 30 h, one wrap", "99999000", 108'000'000 + 2'000, "07999000", true},
        {"on time after 60 h, two wraps", "99999000", 216'000'000 + 1'999, "15999000", false},
        // A minus sign counts back from 0 on the client's counter, so the readings of the
        // frames on either side of 0 are 1500 ms apart here.
        {"minus stamps, on time", "-0000500", 1'500 + 1'999, "00001000", false},
        {"minus stamps, late", "-0000500", 1'500 + 2'000, "00001000", true},
        {"back to a minus stamp, on time", "00001000", 1'999 - 1'500, "-0000500", false},
        {"back to a minus stamp, late", "00001000", 2'000 - 1'500, "-0000500", true},
        {"both minus", "-0000900", 400 + 2'000, "-0000500", true},
    };
    for (const LatenessCase& c : cases)
    {
        long long timeBase = 0;
        ASSERT_FALSE(IsFrameLate(timeBase, kFirstRead, StampOf(c.firstStamp))) << c.what;
        EXPECT_EQ(IsFrameLate(timeBase, kFirstRead + c.readAfter, StampOf(c.stamp)), c.late) << c.what;
    }
}

TEST(FrameReader, KeepsOnlyTheLastCompleteFrame)
{
    FakeStream stream;
    stream.Arrive("M00000001R00010D00000M00000002R00020D00000M00000003R00030D00000");
    long long timeBase = 0;
    GuideFrame frame;
    EXPECT_EQ(ReadGuideFrame(stream, timeBase, [] { return 100LL; }, frame), FrameVerdict::Run);
    EXPECT_EQ(frame.ra, 30);
    EXPECT_EQ(timeBase, 97);
    EXPECT_TRUE(stream.Held().empty());
}

TEST(FrameReader, GivesAPartialFrameBackForTheNextCall)
{
    FakeStream stream;
    long long timeBase = 0;
    GuideFrame frame;
    const auto now = [] { return 100LL; };

    stream.Arrive(std::string("M00000001R00010D00000M00000002R", 30));
    EXPECT_EQ(ReadGuideFrame(stream, timeBase, now, frame), FrameVerdict::Run);
    EXPECT_EQ(frame.ra, 10);
    EXPECT_EQ(stream.Held(), "M00000002");

    stream.Arrive("R00020D00000");
    stream.Arrive("M");
    EXPECT_EQ(ReadGuideFrame(stream, timeBase, now, frame), FrameVerdict::Run);
    EXPECT_EQ(frame.ra, 20);
    EXPECT_EQ(stream.Held(), "M");
}

TEST(FrameReader, FailsWithoutACompleteOrValidFrameAndKeepsTheBaseUnset)
{
    const struct
    {
        const char* bytes;
        const char* held;
    } cases[] = {
        {"", ""},
        {"M00000001R", "M00000001R"},
        {"X00000001R00010D00000", ""},
        {"M00000001R00010D00000X00000001R00010D00000", ""},
    };
    for (const auto& c : cases)
    {
        FakeStream stream;
        stream.Arrive(c.bytes);
        long long timeBase = 0;
        GuideFrame frame;
        EXPECT_EQ(ReadGuideFrame(stream, timeBase, [] { return 100LL; }, frame), FrameVerdict::Invalid) << c.bytes;
        EXPECT_EQ(stream.Held(), c.held) << c.bytes;
        EXPECT_EQ(timeBase, 0) << c.bytes;
    }
}

TEST(FrameReader, JudgesALateFrameWithoutRunningIt)
{
    FakeStream stream;
    long long timeBase = 50;
    GuideFrame frame;
    stream.Arrive("M00000000R00010D00000");
    EXPECT_EQ(ReadGuideFrame(stream, timeBase, [] { return 2050LL; }, frame), FrameVerdict::Late);
}

TEST(FrameReader, StopsAtItsLimitWhenTheStreamNeverRunsDry)
{
    // A client that writes a frame for every one read: read dry, the call would never end.
    class EndlessStream : public FakeStream
    {
    public:
        EndlessStream() { Send(); }
        void Read(void* buffer, std::uint32_t size)
        {
            FakeStream::Read(buffer, size);
            Send();
        }

    private:
        void Send()
        {
            ++m_sent;
            Arrive(FormatGuideFrame(m_sent, m_sent, 0));
        }
        int m_sent = 0;
    };
    const struct
    {
        std::size_t limit;
        int ra; // the newest frame taken in
    } cases[] = {{1, 1},
                 {Frame::kSize - 1, 1},
                 {Frame::kSize, 1},
                 {Frame::kSize + 1, 2},
                 {3 * Frame::kSize + Frame::kSize - 1, 4}};
    for (const auto& c : cases)
    {
        EndlessStream stream;
        long long timeBase = 0;
        GuideFrame frame;
        EXPECT_EQ(ReadGuideFrame(stream, timeBase, [] { return 100LL; }, frame, c.limit), FrameVerdict::Run);
        EXPECT_EQ(frame.ra, c.ra) << "limit " << c.limit;
        // Nothing went back: the stop is at a frame boundary and the rest waits whole.
        EXPECT_EQ(stream.Held().size(), Frame::kSize) << "limit " << c.limit;
    }
}
