// What the GUI tests share: waiting on the event loop, a live dialog, and recorders of the
// pad's click notifications; the loopback client and frames come from the kit.
#ifndef WXORVALIS_TESTS_KIT_HARNESS_H
#define WXORVALIS_TESTS_KIT_HARNESS_H

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/string.h>

#include "server/output.h"
#include "tests/kit/eventpump.h"
#include "tests/kit/frames.h"
#include "tests/kit/testclient.h"

class wxOrvalisDialog;
class wxPushButton;

// A mouse event delivered synchronously, as the window's own handler gets it.
void SendMouse(wxWindow* window, wxEventType type, wxPoint at = wxPoint(5, 5));

/// Counts the click notifications of one window id reaching the dialog; RAII like wx's own.
class EventCounter
{
public:
    EventCounter(wxEvtHandler* target, wxEventType type, int id);
    ~EventCounter();
    int GetCount() const { return m_count; }
    void Clear() { m_count = 0; }

private:
    void OnEvent(wxEvent& event);
    wxEvtHandler* m_target;
    wxEventType m_type;
    int m_id;
    int m_count = 0;
};

/// Records every button notification in order, as "RA+ on", "DE- off", ...
class SwitchRecorder : public wxEventFilter
{
public:
    explicit SwitchRecorder(wxOrvalisDialog* dialog);
    ~SwitchRecorder() override;
    int FilterEvent(wxEvent& event) override;
    const std::vector<std::string>& Switches() const { return m_switches; }
    void Clear() { m_switches.clear(); }

private:
    wxOrvalisDialog* m_dialog;
    std::vector<std::string> m_switches;
};

/// The real dialog, shown non-modally, listening on the guide port.
class DialogTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    wxString LogText() const;
    // The log after its opening lines.
    wxString LogSinceStart() const;
    // An output's button on the pad.
    wxPushButton* PadButton(Output output) const;
    // Connects a client and waits until the dialog has accepted it.
    void ConnectClient(TestClient& client);
    void WaitForLogEnd(const wxString& tail, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Every output off, as the pulses switch them.
    void SwitchAllOff();
    // One output on through its axis operation.
    void SwitchOn(Output output);
    // The listener's pulse in the given mode, as HandleINPUT calls it.
    void RunPulse(int ra, int de, bool parallel);
    // Ticks or clears the "Parallel guiding" box as a user's click does.
    void ClickParallel(bool ticked);
    // Ends every connection so that no socket outlives the dialog.
    void DisconnectAll();

    wxOrvalisDialog* m_dialog = nullptr;
    wxString m_opening;
};

#endif // WXORVALIS_TESTS_KIT_HARNESS_H
