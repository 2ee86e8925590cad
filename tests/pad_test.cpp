// The direction pad in the dialog: its cross, the logging of presses, the guiding mode.
#include <wx/checkbox.h>
#include <wx/uiaction.h>

#include "app/dialog.h"
#include "tests/kit/harness.h"
#include "server/kestrin.h"
#include "widgets/pushbutton.h"

using Pad = DialogTest;

TEST_F(Pad, ShowsFourButtonsInACrossWithTheCheckBoxBeside)
{
    for (wxPushButton* button : {PadButton(Output::DePlus), PadButton(Output::RaMinus), PadButton(Output::RaPlus), PadButton(Output::DeMinus)})
    {
        EXPECT_EQ(button->GetSize(), wxSize(32, 42));
        EXPECT_FALSE(button->GetValue());
    }
    const wxRect up = PadButton(Output::DePlus)->GetRect(), left = PadButton(Output::RaMinus)->GetRect(), right = PadButton(Output::RaPlus)->GetRect(),
                 down = PadButton(Output::DeMinus)->GetRect();
    EXPECT_EQ(up.x, down.x);
    EXPECT_EQ(left.y, right.y);
    EXPECT_LT(left.GetRight(), up.x);
    EXPECT_LT(up.GetRight(), right.x);
    EXPECT_LT(up.GetBottom(), left.y);
    EXPECT_LT(left.GetBottom(), down.y);

    auto* check = static_cast<wxCheckBox*>(m_dialog->FindWindow(wxOrvalisDialog::ID_CHECKBOX1));
    EXPECT_FALSE(check->GetValue());
    EXPECT_EQ(check->GetLabel(), "Parallel guiding");
    EXPECT_GT(check->GetRect().x, right.GetRight());
    EXPECT_LT(check->GetRect().y, left.y) << "the check box sits at the top of the row";
}

TEST_F(Pad, LogsPressAndReleaseWhileNoClientIsConnected)
{
    const struct
    {
        wxPushButton* button;
        const char* lines;
    } cases[] = {
        {PadButton(Output::RaPlus), "RA+ down\nRA+ up\n"},
        {PadButton(Output::RaMinus), "RA- down\nRA- up\n"},
        {PadButton(Output::DePlus), "DE+ down\nDE+ up\n"},
        {PadButton(Output::DeMinus), "DE- down\nDE- up\n"},
    };
    for (const auto& c : cases)
    {
        const wxString before = LogText();
        wxPushButton* button = c.button;
        SendMouse(button, wxEVT_LEFT_DOWN);
        SendMouse(button, wxEVT_LEFT_UP);
        EXPECT_EQ(LogText(), before + c.lines);
    }
}

TEST_F(Pad, ARealClickOnRaPlusIsLogged)
{
    wxUIActionSimulator sim;
    const wxRect rect = PadButton(Output::RaPlus)->GetScreenRect();
    sim.MouseMove(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + 10);
    PumpFor(std::chrono::milliseconds(150));
    sim.MouseDown();
    PumpFor(std::chrono::milliseconds(150));
    sim.MouseUp();
    WaitForLogEnd("RA+ down\nRA+ up\n");
    EXPECT_EQ(PadButton(Output::RaPlus)->GetState(), wxPushButton::STATE_HOVER);
    sim.MouseMove(1, 1);
    PumpFor(std::chrono::milliseconds(150));
}

TEST_F(Pad, LogsNothingWhileAClientIsConnected)
{
    TestClient client(false);
    ConnectClient(client);
    const wxString before = LogText();
    SendMouse(PadButton(Output::RaPlus), wxEVT_LEFT_DOWN);
    EXPECT_EQ(PadButton(Output::RaPlus)->GetState(), wxPushButton::STATE_PRESSED);
    SendMouse(PadButton(Output::RaPlus), wxEVT_LEFT_UP);
    EXPECT_EQ(PadButton(Output::RaPlus)->GetState(), wxPushButton::STATE_HOVER);
    EXPECT_EQ(LogText(), before);

    // The client leaves while the button is held: only the release is logged.
    SendMouse(PadButton(Output::DeMinus), wxEVT_LEFT_DOWN);
    client.Close();
    WaitForLogEnd("Closing socket.\n\n");
    SendMouse(PadButton(Output::DeMinus), wxEVT_LEFT_UP);
    EXPECT_TRUE(LogText().EndsWith("Closing socket.\n\nDE- up\n"));
}

TEST_F(Pad, SwitchingToTheValueAButtonHasNotifiesNothing)
{
    SwitchRecorder recorder(m_dialog);
    const wxString before = LogText();
    SwitchAllOff();
    EXPECT_TRUE(recorder.Switches().empty());

    m_dialog->SetRaPlus(true);
    recorder.Clear();
    m_dialog->SetRaPlus(true);
    EXPECT_TRUE(recorder.Switches().empty());
    EXPECT_EQ(LogText(), before + "RA+ down\n");
    SwitchAllOff();
}

TEST_F(Pad, TheCheckBoxSetsTheGuidingModeAndLogsNothing)
{
    EXPECT_FALSE(m_dialog->GetServer()->IsParallel());
    for (bool ticked : {true, false})
    {
        ClickParallel(ticked);
        EXPECT_EQ(m_dialog->GetServer()->IsParallel(), ticked);
    }
    EXPECT_EQ(LogText(), m_opening);
}
