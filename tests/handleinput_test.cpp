// Frames from a real loopback client: which frame runs, partial frames, markers, lateness, mode.
#include <string>


#include "app/dialog.h"
#include "harness.h"
#include "server/kestrin.h"

namespace
{
long long g_now = 0;
wxLongLong TestClock()
{
    return g_now;
}

const char kFailed[] = "HandleINPUT failed\n";

/// A served client; the log is read from the moment it was accepted.
class HandleInput : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        ConnectClient(m_client);
        m_accepted = LogText();
    }
    void TearDown() override
    {
        m_dialog->GetServer()->SetClock(&wxKestrin::MonotonicMillis);
        DialogTest::TearDown();
    }
    wxString SinceAccepted() const { return LogText().Mid(m_accepted.length()); }
    void WaitForLines(const std::string& lines)
    {
        WaitFor(("the log to read \"" + lines + "\"").c_str(), [&] { return SinceAccepted() == lines; });
    }

    TestClient m_client{false};
    wxString m_accepted;
};
} // namespace

TEST_F(HandleInput, RunsOnlyTheLastOfFramesThatArriveTogether)
{
    m_client.Send(MakeFrame(1, 10, 0) + MakeFrame(2, 20, 0) + MakeFrame(3, 30, 0));
    WaitForLines(SerialLine(30, 0));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(SinceAccepted(), SerialLine(30, 0));
}

TEST_F(HandleInput, KeepsAPartialFrameForTheNextInput)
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

TEST_F(HandleInput, FailsOnAWrongMarkerAndLeavesTheTimeBaseUnset)
{
    m_dialog->GetServer()->SetClock(&TestClock);
    g_now = 1'000'000;
    for (const char* bad : {"X00000001R00010D00000", "M00000001X00010D00000", "M00000001R00010X00000"})
    {
        const wxString before = SinceAccepted();
        m_client.Send(bad);
        WaitForLines(before.ToStdString() + kFailed);
    }
    // Had a bad frame fixed the base, this stamp would be long late.
    m_client.Send(MakeFrame(0, 40, 0));
    WaitForLines(std::string(kFailed) + kFailed + kFailed + SerialLine(40, 0));
}

TEST_F(HandleInput, DropsAFrame2000MsLateWithoutALine)
{
    m_dialog->GetServer()->SetClock(&TestClock);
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

TEST_F(HandleInput, ANewConnectionRunsItsFirstFrameWhateverItsStamp)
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

TEST_F(HandleInput, TheGuidingModeAppliesFromTheNextFrame)
{
    m_client.Send(MakeFrame(1, 20, -10));
    WaitForLines("Ser [ms]:  RA 00020   DE -0010\n");

    ClickParallel(true);
    m_client.Send(MakeFrame(2, 20, -10));
    WaitForLines("Ser [ms]:  RA 00020   DE -0010\nPar [ms]:  RA 00020  DE -0010 \n");
}

TEST_F(HandleInput, WritesOnlyThePulseLineWhileSwitchingTheOutputs)
{
    SwitchRecorder recorder(m_dialog);
    m_client.Send(MakeFrame(1, -30, 40));
    WaitForLines(SerialLine(-30, 40));
    EXPECT_EQ(recorder.Switches(), (std::vector<std::string>{"RA- on", "RA- off", "DE+ on", "DE+ off"}));
}
