// What the GUI tests share.
#include "tests/kit/harness.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "app/dialog.h"
#include "server/kestrin.h"
#include "widgets/pushbutton.h"

void SendMouse(wxWindow* window, wxEventType type, wxPoint at)
{
    wxMouseEvent event(type);
    event.SetPosition(at);
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
}

EventCounter::EventCounter(wxEvtHandler* target, wxEventType type, int id)
    : m_target(target), m_type(type), m_id(id)
{
    m_target->Bind(m_type, &EventCounter::OnEvent, this, m_id);
}

EventCounter::~EventCounter()
{
    m_target->Unbind(m_type, &EventCounter::OnEvent, this, m_id);
}

void EventCounter::OnEvent(wxEvent& event)
{
    ++m_count;
    event.Skip();
}

SwitchRecorder::SwitchRecorder(wxOrvalisDialog* dialog) : m_dialog(dialog)
{
    wxEvtHandler::AddFilter(this);
}

SwitchRecorder::~SwitchRecorder()
{
    wxEvtHandler::RemoveFilter(this);
}

int SwitchRecorder::FilterEvent(wxEvent& event)
{
    if (event.GetEventType() != wxEVT_BUTTON || event.GetEventObject() != m_dialog)
        return Event_Skip;
    for (Output output : kOutputs)
        if (event.GetId() == wxOrvalisDialog::PadButtonId(output))
            m_switches.push_back(std::string(OutputName(output)) + (m_dialog->PadButton(output)->GetValue() ? " on" : " off"));
    return Event_Skip;
}

void DialogTest::SetUp()
{
    m_dialog = new wxOrvalisDialog(nullptr, wxID_ANY);
    m_dialog->Show();
    WaitFor("the dialog to be shown", [this] { return m_dialog->IsShownOnScreen(); });
    // Let the first paints happen, so that the buttons draw each change at once.
    PumpFor(std::chrono::milliseconds(50));
    m_opening = LogText();
}

void DialogTest::TearDown()
{
    DisconnectAll();
    m_dialog->Destroy();
    WaitFor("the dialog to be destroyed", [] { return wxTopLevelWindows.empty(); });
    m_dialog = nullptr;
}

void DialogTest::SwitchAllOff()
{
    m_dialog->StopRa();
    m_dialog->StopDe();
}

void DialogTest::SwitchOn(Output output)
{
    void (wxOrvalisDialog::*const setters[])(bool) = {&wxOrvalisDialog::SetRaPlus, &wxOrvalisDialog::SetRaMinus,
                                                     &wxOrvalisDialog::SetDePlus, &wxOrvalisDialog::SetDeMinus};
    (m_dialog->*setters[OutputIndex(output)])(true);
}

void DialogTest::RunPulse(int ra, int de, bool parallel)
{
    if (parallel)
        m_dialog->GetServer()->PulseParallel(ra, de);
    else
        m_dialog->GetServer()->PulseSerial(ra, de);
}

void DialogTest::ClickParallel(bool ticked)
{
    auto* check = static_cast<wxCheckBox*>(m_dialog->FindWindow(wxOrvalisDialog::ID_CHECKBOX1));
    check->SetValue(ticked);
    wxCommandEvent click(wxEVT_CHECKBOX, check->GetId());
    click.SetInt(ticked);
    click.SetEventObject(check);
    check->GetEventHandler()->ProcessEvent(click);
}

void DialogTest::DisconnectAll()
{
    while (!TestClient::Open().empty())
        TestClient::Open().back()->Close();
    // A client left waiting is taken when the served one leaves, and then lost in turn.
    for (int settled = 0; settled < 3;)
    {
        WaitFor("every connection to be closed", [this] { return m_dialog->GetNumClients() == 0; });
        PumpFor(std::chrono::milliseconds(20));
        settled = m_dialog->GetNumClients() == 0 ? settled + 1 : 0;
    }
}

wxString DialogTest::LogText() const
{
    return static_cast<wxTextCtrl*>(m_dialog->FindWindow(wxOrvalisDialog::ID_TEXTCTRL1))->GetValue();
}

wxString DialogTest::LogSinceStart() const
{
    return LogText().Mid(m_opening.length());
}

wxPushButton* DialogTest::PadButton(Output output) const
{
    return static_cast<wxPushButton*>(m_dialog->FindWindow(wxOrvalisDialog::PadButtonId(output)));
}

void DialogTest::ConnectClient(TestClient& client)
{
    const int before = m_dialog->GetNumClients();
    ASSERT_TRUE(client.Connect());
    WaitFor("the client to be accepted", [&] { return m_dialog->GetNumClients() == before + 1; });
}

void DialogTest::WaitForLogEnd(const wxString& tail, std::chrono::milliseconds limit)
{
    const std::string what = "the log to end with \"" + tail.ToStdString() + "\"";
    WaitFor(what.c_str(), [&] { return LogText().EndsWith(tail); }, limit);
}
