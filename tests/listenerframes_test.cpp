// Frames from a real loopback client through the listener with no window: which frame
// runs, partial and split frames, markers, lateness, the guiding mode, a night of frames.
#include <string>

#include <gtest/gtest.h>

#include "server/frame.h"
#include "server/kestrin.h"
#include "tests/kit/eventpump.h"
#include "tests/kit/frames.h"
#include "tests/kit/recordedlistener.h"
#include "tests/kit/testclient.h"

namespace
{
long long g_now = 0;
int g_reads = 0;
wxLongLong TestClock()
{
    ++g_reads;
    return g_now;
}

const char kFailed[] = "HandleINPUT failed\n";

/// The listener with a served client; what it logs is read from the moment it accepted it.
class ListenerFrames : public testing::Test
{
protected:
    void SetUp() override
    {
        ConnectClient(m_client);
        m_accepted = m_recorder.calls.size();
    }
    void TearDown() override
    {
        while (!TestClient::Open().empty())
            TestClient::Open().back()->Close();
        WaitFor("every connection to be closed", [this] { return m_listener.GetNumClients() == 0; });
    }

    void ConnectClient(TestClient& client)
    {
        const int before = m_listener.GetNumClients();
        ASSERT_TRUE(client.Connect(m_listener.Port()));
        WaitFor("the client to be accepted", [&] { return m_listener.GetNumClients() == before + 1; });
    }
    std::string SinceAccepted() const { return m_recorder.LogSince(m_accepted); }
    void WaitForLines(const std::string& lines)
    {
        WaitFor(("the log to read \"" + lines + "\"").c_str(), [&] { return SinceAccepted() == lines; });
    }
    void WaitForLogEnd(const std::string& tail)
    {
        WaitFor(("the log to end with \"" + tail + "\"").c_str(), [&] {
            const std::string log = SinceAccepted();
            return log.size() >= tail.size() && log.compare(log.size() - tail.size(), tail.size(), tail) == 0;
        });
    }

    RecordedListener m_listener;
    wxKestrin& m_server = m_listener.Server();
    CallRecorder& m_recorder = m_listener.Recorder();
    TestClient m_client{false};
    std::size_t m_accepted = 0;
};
} // namespace

TEST_F(ListenerFrames, RunsOnlyTheLastOfFramesThatArriveTogether)
{
    m_client.Send(MakeFrame(1, 10, 0) + MakeFrame(2, 20, 0) + MakeFrame(3, 30, 0));
    WaitForLines(SerialLine(30, 0));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(SinceAccepted(), SerialLine(30, 0));
}

TEST_F(ListenerFrames, KeepsAPartialFrameForTheNextInput)
{
    const std::string second = MakeFrame(2, 20, 0);
    m_client.Send(MakeFrame(1, 10, 0) + second.substr(0, 9));
    WaitForLines(SerialLine(10, 0));
    m_client.Send(second.substr(9));
    WaitForLines(SerialLine(10, 0) + SerialLine(20, 0));

    const std::string third = MakeFrame(3, 30, 0);
    m_client.Send(third.substr(0, 10));
    WaitForLines(SerialLine(10, 0) + SerialLine(20, 0) + kFailed);
    m_client.Send(third.substr(10));
    WaitForLines(SerialLine(10, 0) + SerialLine(20, 0) + kFailed + SerialLine(30, 0));
}

TEST_F(ListenerFrames, RunsAFrameWhateverByteItIsSplitAt)
{
    // The head goes back into the toolkit's buffer, which the kernel does not count: what
    // one input event takes in must still reach the whole frame once the tail comes.
    for (std::size_t at = 1; at < Frame::kSize; ++at)
    {
        SCOPED_TRACE(at);
        const std::string frame = MakeFrame(ClientStamp(), static_cast<int>(at), 0);
        const std::string before = SinceAccepted();
        m_client.Send(frame.substr(0, at));
        WaitForLines(before + kFailed);
        m_client.Send(frame.substr(at));
        WaitForLines(before + kFailed + SerialLine(static_cast<int>(at), 0));
    }
}

TEST_F(ListenerFrames, FailsOnAWrongMarkerAndLeavesTheTimeBaseUnset)
{
    m_server.SetClock(&TestClock);
    g_now = 1'000'000;
    for (const char* bad : {"X00000001R00010D00000", "M00000001X00010D00000", "M00000001R00010X00000"})
    {
        const std::string before = SinceAccepted();
        m_client.Send(bad);
        WaitForLines(before + kFailed);
    }
    // Had a bad frame fixed the base, this stamp would be long late.
    m_client.Send(MakeFrame(0, 40, 0));
    WaitForLines(std::string(kFailed) + kFailed + kFailed + SerialLine(40, 0));
}

TEST_F(ListenerFrames, DropsAFrame2000MsLateWithoutALine)
{
    m_server.SetClock(&TestClock);
    g_now = 500'000;
    m_client.Send(MakeFrame(1'000, 10, 0));
    WaitForLines(SerialLine(10, 0));

    // The next frames are stamped 1000 ms after the first and read this much later by the local clock.
    const struct
    {
        long long readAfter;
        int ra;
        bool runs;
    } cases[] = {{2'999, 21, true}, {3'000, 22, false}, {500, 23, true}, {10'000, 24, false}};
    std::string expected = SerialLine(10, 0);
    for (const auto& c : cases)
    {
        g_now = 500'000 + c.readAfter;
        m_client.Send(MakeFrame(2'000, c.ra, 0));
        if (c.runs)
        {
            expected += SerialLine(c.ra, 0);
            WaitForLines(expected);
        }
        else
        {
            PumpFor(std::chrono::milliseconds(150));
            EXPECT_EQ(SinceAccepted(), expected) << "dropped without a line";
        }
    }
}

TEST_F(ListenerFrames, ANewConnectionRunsItsFirstFrameWhateverItsStamp)
{
    m_client.Send(MakeFrame(90'000'000, 10, 0));
    WaitForLines(SerialLine(10, 0));
    m_client.Close();
    WaitForLogEnd("Closing socket.\n\n");

    TestClient next(false);
    ConnectClient(next);
    // Against the first connection's base this frame would be a day late.
    next.Send(MakeFrame(0, 20, 0));
    WaitForLogEnd(SerialLine(20, 0));
}

TEST_F(ListenerFrames, TheGuidingModeAppliesFromTheNextFrame)
{
    m_client.Send(MakeFrame(1, 20, -10));
    WaitForLines("Ser [ms]:  RA 00020   DE -0010\n");

    m_server.SetParallel(true);
    m_client.Send(MakeFrame(2, 20, -10));
    WaitForLines("Ser [ms]:  RA 00020   DE -0010\nPar [ms]:  RA 00020  DE -0010 \n");
}

TEST_F(ListenerFrames, ANightOfFramesRunsOrDropsEachAsTheRuleSays)
{
    // Eight hours of frames, one every 2 s by the client's clock, which stamps from its wall
    // clock: stepped forward by an hour at 3 h and back at 6 h, and wrapping at 5 h. The
    // server's clock never steps. Every 1000th frame is held up to just under, or exactly
    // at, 2000 ms later than the first one was.
    constexpr int kFrames = 8 * 3600 / 2;
    constexpr long long kCadence = 2000;
    constexpr long long kClientStart = 100'000'000 - 5 * 3'600'000;
    constexpr long long kServerStart = 400'000'000;
    const auto delay = [](int i) -> long long {
        if (i % 1000 == 500)
            return 5 + 1999;
        if (i % 1000 == 999)
            return 5 + 2000;
        return 5 + i % 7;
    };
    const auto clientStep = [](int i) -> long long { return i >= 3 * 1800 && i < 6 * 1800 ? 3'600'000 : 0; };

    m_server.SetClock(&TestClock);
    int wrongVerdicts = 0;
    int dropped = 0;
    for (int i = 0; i < kFrames; ++i)
    {
        const long long clientNow = kClientStart + kCadence * i + clientStep(i);
        const bool late = i > 0 && delay(i) - delay(0) - clientStep(i) >= Frame::kLatenessLimitMs;
        g_now = kServerStart + kCadence * i + delay(i);
        const int readsBefore = g_reads;
        const std::size_t before = m_recorder.calls.size();
        m_client.Send(MakeFrame(static_cast<unsigned>(clientNow % Frame::kStampModulus), 0, 0));
        if (!WaitFor("the frame to be judged", [&] { return g_reads > readsBefore; }))
            return;
        const std::string lines = m_recorder.LogSince(before);
        const bool ran = lines == SerialLine(0, 0);
        if (!ran && !lines.empty())
            ADD_FAILURE() << "frame " << i << " logged " << lines;
        dropped += ran ? 0 : 1;
        if (ran == late && ++wrongVerdicts <= 5)
            ADD_FAILURE() << "frame " << i << " at " << i * kCadence / 1000 << " s " << (ran ? "ran" : "was dropped");
    }
    EXPECT_EQ(wrongVerdicts, 0);
    EXPECT_EQ(dropped, 9) << "the frames held up 2000 ms, outside the hours of the forward step";
}
