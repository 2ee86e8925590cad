// The main dialog: greeting, About and Quit, the log, and the direction pad whose four
// buttons are the guide outputs. It also receives the socket events of the guide server.
#ifndef WXORVALIS_APP_DIALOG_H
#define WXORVALIS_APP_DIALOG_H

#include <memory>

#include <wx/dialog.h>

#include "server/guideoutputs.h"
#include "server/output.h"

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxGridSizer;
class wxSocketBase;
class wxSocketEvent;
class wxStaticLine;
class wxStaticText;
class wxTextCtrl;
class LookPresenter;
class PadSleeper;
class wxKestrin;
class wxPushButton;

/// The program's only window: the log, the direction pad and the socket event handlers.
class wxOrvalisDialog : public wxDialog, public GuideOutputs
{
public:
    wxOrvalisDialog(wxWindow* parent, wxWindowID id);
    ~wxOrvalisDialog() override;

    // The only way the guide server writes to the log and drives the pad.
    void Log(const wxString& text) override;
    void SetRaPlus(bool on) override;
    void SetRaMinus(bool on) override;
    void SetDePlus(bool on) override;
    void SetDeMinus(bool on) override;
    void StopRa() override;
    void StopDe() override;

    // For tests and benchmarks, which watch the dialog from outside.
    int GetNumClients() const { return m_numClients; }
    wxKestrin* GetServer() const { return m_server; }
    LookPresenter& GetPresenter() const { return *m_presenter; }

    static const long ID_STATICTEXT1;
    static const long ID_BUTTON1;
    static const long ID_STATICLINE1;
    static const long ID_BUTTON2;
    static const long ID_TEXTCTRL1;
    static const long ID_BUTTON5;
    static const long ID_BUTTON4;
    static const long ID_BUTTON3;
    static const long ID_BUTTON6;
    static const long ID_CHECKBOX1;
    // The pad button of an output, and its id.
    static long PadButtonId(Output output);
    wxPushButton* PadButton(Output output) const;

private:
    void OnAbout(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnDePlusButton(wxCommandEvent& event);
    void OnRaMinusButton(wxCommandEvent& event);
    void OnRaPlusButton(wxCommandEvent& event);
    void OnDeMinusButton(wxCommandEvent& event);
    void OnParallelCheck(wxCommandEvent& event);
    void OnServerEvent(wxSocketEvent& event);
    void OnSocketEvent(wxSocketEvent& event);

    void CreateListener();
    wxPushButton* MakePadButton(Output output);
    // What a direction button's handler does for its output.
    void LogDirection(Output output);
    // The accepted client's socket set up and counted.
    void ServeClient(wxSocketBase* client);

    wxBoxSizer* m_sizerMain;
    wxBoxSizer* m_sizerHeader;
    wxStaticText* m_lblHeader;
    wxBoxSizer* m_sizerCommands;
    wxButton* m_btnAbout;
    wxStaticLine* m_lineSeparator;
    wxButton* m_btnQuit;
    wxBoxSizer* m_sizerLog;
    wxTextCtrl* m_log;
    wxBoxSizer* m_sizerGuiding;
    wxGridSizer* m_gridPad;
    wxPushButton* m_btnDePlus;
    wxPushButton* m_btnRaMinus;
    wxPushButton* m_btnRaPlus;
    wxPushButton* m_btnDeMinus;
    wxCheckBox* m_chkParallel;
    wxKestrin* m_server;
    int m_numClients;
    // The pad's way to the screen, and how the listener's pulses sleep on it.
    std::unique_ptr<LookPresenter> m_presenter;
    std::unique_ptr<PadSleeper> m_sleeper;

    wxDECLARE_EVENT_TABLE();
};

#endif // WXORVALIS_APP_DIALOG_H
