// Guide pulses: the log line and the order in which the outputs switch, in both modes.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>

#include "app/dialog.h"
#include "tests/kit/harness.h"
#include "widgets/pushbutton.h"

namespace
{
using Switches = std::vector<std::string>;

/// A dialog with a client connected, as every pulse has in the program.
class PadPulse : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        ConnectClient(m_client);
    }
    TestClient m_client{false};
};
} // namespace

TEST_F(PadPulse, SwitchesTheOutputsInOrderAndLogsOneLine)
{
    const struct
    {
        bool parallel;
        int ra;
        int de;
        std::optional<Output> preset; // an output already on when the pulse starts
        const char* line;
        Switches switches;
    } cases[] = {
        {true, 0, 0, {}, "Par [ms]:  RA 00000  DE 00000 \n", {}},
        {true, 300, -120, {}, "Par [ms]:  RA 00300  DE -0120 \n", {"RA+ on", "DE- on", "DE- off", "RA+ off"}},
        {true, -200, 200, {}, "Par [ms]:  RA -0200  DE 00200 \n", {"RA- on", "DE+ on", "RA- off", "DE+ off"}},
        {true, 100, -100, {}, "Par [ms]:  RA 00100  DE -0100 \n", {"RA+ on", "DE- on", "RA+ off", "DE- off"}},
        // A zero axis is switched off at the start in parallel mode...
        {true, 500, 0, Output::DePlus, "Par [ms]:  RA 00500  DE 00000 \n", {"RA+ on", "DE+ off", "RA+ off"}},
        {true, 0, 150, Output::RaMinus, "Par [ms]:  RA 00000  DE 00150 \n", {"RA- off", "DE+ on", "DE+ off"}},
        // ...and left alone in serial mode.
        {false, 0, 0, {}, "Ser [ms]:  RA 00000   DE 00000\n", {}},
        {false, 300, -120, {}, "Ser [ms]:  RA 00300   DE -0120\n", {"RA+ on", "RA+ off", "DE- on", "DE- off"}},
        {false, 0, 150, Output::RaMinus, "Ser [ms]:  RA 00000   DE 00150\n", {"DE+ on", "DE+ off"}},
        {false, -5, 0, Output::DeMinus, "Ser [ms]:  RA -0005   DE 00000\n", {"RA- on", "RA- off"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        SwitchAllOff();
        if (c.preset)
            SwitchOn(*c.preset);
        const wxString before = LogText();
        SwitchRecorder recorder(m_dialog);
        RunPulse(c.ra, c.de, c.parallel);
        EXPECT_EQ(recorder.Switches(), c.switches);
        // The handlers of the buttons log nothing while a client is connected.
        EXPECT_EQ(LogText(), before + c.line);
    }
    SwitchAllOff();
}

TEST_F(PadPulse, SleepsThroughEachAxis)
{
    // Loose lower bounds only: they catch a missing or misplaced sleep, not timing quality.
    using std::chrono::milliseconds;
    const struct
    {
        bool parallel;
        int ra;
        int de;
        milliseconds atLeast;
    } cases[] = {{true, 300, -120, milliseconds(300)}, {false, 300, -120, milliseconds(420)}};
    for (const auto& c : cases)
    {
        const auto start = std::chrono::steady_clock::now();
        RunPulse(c.ra, c.de, c.parallel);
        EXPECT_GE(std::chrono::steady_clock::now() - start, c.atLeast);
        EXPECT_FALSE(PadButton(Output::RaPlus)->GetValue() || PadButton(Output::RaMinus)->GetValue() || PadButton(Output::DePlus)->GetValue() || PadButton(Output::DeMinus)->GetValue());
    }
}

namespace
{
// How many pixels of `rect` (screen coordinates) in a shot of the whole screen are the
// orange of an output that is on.
int OrangeIn(const wxImage& shot, const wxRect& rect)
{
    int orange = 0;
    for (int y = rect.GetTop(); y <= rect.GetBottom(); ++y)
        for (int x = rect.GetLeft(); x <= rect.GetRight(); ++x)
        {
            const int r = shot.GetRed(x, y);
            const int b = shot.GetBlue(x, y);
            if (r > 170 && b < 110 && r - b > 90)
                ++orange;
        }
    return orange;
}
} // namespace

TEST_F(PadPulse, AParallelFrameShowsBothOutputsOnTheScreenWhileItSleeps)
{
    // The switches of one moment go to the X server together, just before the sleep: a
    // screenshot taken by another program in the middle of the pulse must show both.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    ClickParallel(true);
    const wxString shot = wxFileName::CreateTempFileName("pulse") + ".png";
    const wxString done = shot + ".done";
    const wxString command = "(sleep 0.3; import -silent -window root '" + shot + "'; touch '" + done + "') &";
    ASSERT_EQ(std::system(command.utf8_str()), 0);
    m_client.Send(MakeFrame(1, 900, -700));
    WaitForLogEnd("Par [ms]:  RA 00900  DE -0700 \n");
    WaitFor("the screenshot", [&] { return wxFileExists(done); });
    const wxImage image(shot, wxBITMAP_TYPE_PNG);
    wxRemoveFile(shot);
    wxRemoveFile(done);
    ASSERT_TRUE(image.IsOk());
    EXPECT_GT(OrangeIn(image, PadButton(Output::RaPlus)->GetScreenRect()), 50);
    EXPECT_GT(OrangeIn(image, PadButton(Output::DeMinus)->GetScreenRect()), 50);
    EXPECT_EQ(OrangeIn(image, PadButton(Output::RaMinus)->GetScreenRect()), 0);
    EXPECT_EQ(OrangeIn(image, PadButton(Output::DePlus)->GetScreenRect()), 0);
}
