// Start-up, About, and the ways the dialog ends.
#include <algorithm>
#include <string>

#include <wx/button.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "app/dialog.h"
#include "tests/kit/harness.h"
#include "server/frame.h"
#include "tests/kit/testlistener.h"
#include "widgets/pushbutton.h"

namespace
{
/// Answers every modal box at once, remembering what it showed.
class AnsweringHook : public wxModalDialogHook
{
public:
    AnsweringHook() { Register(); }
    ~AnsweringHook() override { Unregister(); }

    int Enter(wxDialog* dialog) override
    {
        ++shown;
        caption = dialog->GetTitle();
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
            message = box->GetMessage();
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}

    int shown = 0;
    wxString caption;
    wxString message;
};

void Click(wxWindow* dialog, long id)
{
    wxWindow* button = dialog->FindWindow(id);
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}
} // namespace

using Startup = DialogTest;

TEST_F(Startup, LogsThatItListens)
{
    EXPECT_EQ(LogText(), "wxOrvalis Demo:\nServer listening: port " + std::to_string(Frame::kGuidePort) + ".\n\n");
    EXPECT_EQ(m_dialog->GetNumClients(), 0);
}

TEST_F(Startup, CannotBeResizedAndFitsItsContent)
{
    EXPECT_FALSE(m_dialog->HasFlag(wxRESIZE_BORDER));
    EXPECT_EQ(m_dialog->GetMinSize(), m_dialog->GetSize());
    EXPECT_EQ(m_dialog->GetTitle(), "wxOrvalis");
}

TEST_F(Startup, TheLogKeepsItsNewestHundredThousandLinesAndDropsOlderOnes)
{
    // Lines numbered as written, many to a call, as a long night of failed inputs leaves them.
    constexpr int kBlock = 5000;
    constexpr int kWritten = 130 * 1000;
    for (int from = 0; from < kWritten; from += kBlock)
    {
        wxString block;
        for (int n = from; n < from + kBlock; ++n)
            block << "line " << n << '\n';
        m_dialog->Log(block);
    }
    const wxString text = LogText();
    long first = -1;
    ASSERT_TRUE(text.StartsWith("line ") && text.AfterFirst(' ').BeforeFirst('\n').ToLong(&first))
        << "the oldest lines go whole: " << text.Left(40);
    const long kept = kWritten - first;
    EXPECT_GE(kept, 100000);
    EXPECT_LE(kept, 110000);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kept) << "nothing lost between the first and the last";
    EXPECT_TRUE(text.EndsWith(wxString::Format("line %d\n", kWritten - 1)));
}

TEST(StartupWithPortTaken, LogsTheFailureAndStillWorks)
{
    // Held the way another program would hold it.
    TestListener other(TestListener::Mode::Listening, Frame::kGuidePort, INADDR_ANY);
    ASSERT_TRUE(other.IsOk());
    auto* dialog = new wxOrvalisDialog(nullptr, wxID_ANY);
    dialog->Show();
    WaitFor("the dialog to be shown", [&] { return dialog->IsShownOnScreen(); });
    auto* log = static_cast<wxTextCtrl*>(dialog->FindWindow(wxOrvalisDialog::ID_TEXTCTRL1));
    EXPECT_EQ(log->GetValue(), "wxOrvalis Demo:\nCould not listen at the specified port !\n\n");
    EXPECT_EQ(dialog->GetNumClients(), 0);

    // The pad still logs the user's presses, since no client can be connected.
    auto* raPlus = static_cast<wxPushButton*>(dialog->FindWindow(wxOrvalisDialog::ID_BUTTON3));
    raPlus->SetValue(true);
    raPlus->SetValue(false);
    EXPECT_TRUE(log->GetValue().EndsWith("RA+ down\nRA+ up\n"));

    AnsweringHook hook;
    Click(dialog, wxOrvalisDialog::ID_BUTTON1);
    EXPECT_EQ(hook.shown, 1);
    dialog->Destroy();
    WaitFor("the dialog to be destroyed", [] { return wxTopLevelWindows.empty(); });
}

TEST_F(Startup, AboutShowsOneBoxWithTheBuildInformation)
{
    AnsweringHook hook;
    Click(m_dialog, wxOrvalisDialog::ID_BUTTON1);
    EXPECT_EQ(hook.shown, 1);
    EXPECT_EQ(hook.caption, "Welcome to...");
    EXPECT_EQ(hook.message, wxString(wxVERSION_STRING) + "-Linux-Unicode build");
    // The socket ids share numbers with the first control ids; a click must reach About only.
    EXPECT_EQ(LogText(), m_opening);
}

// Quit and a close request (the caption's close box) both end the modal loop at once.
TEST(Ending, QuitAndCloseRequestEndTheModalLoop)
{
    const std::function<void(wxOrvalisDialog&)> ways[] = {
        [](wxOrvalisDialog& dialog) { Click(&dialog, wxOrvalisDialog::ID_BUTTON2); },
        [](wxOrvalisDialog& dialog) { dialog.Close(); },
    };
    for (const auto& end : ways)
    {
        wxOrvalisDialog dialog(nullptr, wxID_ANY);
        dialog.CallAfter([&] { end(dialog); });
        EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    }
}
