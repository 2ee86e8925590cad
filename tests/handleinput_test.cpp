// Frames from a real loopback client as the window shows them: the listener's lines in its
// log and the pulse on its pad. What becomes of each frame is the core's, tested without a
// window in listenerframes_test.cpp.
#include <string>
#include <vector>

#include "app/dialog.h"
#include "tests/kit/harness.h"

namespace
{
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
    wxString SinceAccepted() const { return LogText().Mid(m_accepted.length()); }
    void WaitForLines(const std::string& lines)
    {
        WaitFor(("the log to read \"" + lines + "\"").c_str(), [&] { return SinceAccepted() == lines; });
    }

    TestClient m_client{false};
    wxString m_accepted;
};
} // namespace

TEST_F(HandleInput, LogsTheListenersLinesAndLightsOnlyThePulsesOutputs)
{
    SwitchRecorder recorder(m_dialog);
    m_client.Send("X00000001R00010D00000");
    WaitForLines(kFailed);
    EXPECT_TRUE(recorder.Switches().empty());
    m_client.Send(MakeFrame(1, -30, 40));
    WaitForLines(kFailed + SerialLine(-30, 40));
    EXPECT_EQ(recorder.Switches(), (std::vector<std::string>{"RA- on", "RA- off", "DE+ on", "DE+ off"}));
}
