// The main dialog: greeting, About and Quit, the log, and the direction pad whose four
// buttons are the guide outputs. The guide server's listener serves its clients from here.
#ifndef WXORVALIS_APP_DIALOG_H
#define WXORVALIS_APP_DIALOG_H

#include <memory>

#include <wx/dialog.h>

#include "server/guideoutputs.h"

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxGridSizer;
class wxStaticLine;
class wxStaticText;
class wxTextCtrl;
class LookPresenter;
class PadSleeper;
class Pulse;
class PulseFrameHandler;
class wxKestrin;
class wxPushButton;

/// The program's only window: the log and the direction pad, which the listener's pulses drive.
class wxOrvalisDialog : public wxDialog, public GuideOutputs
{
public:
    wxOrvalisDialog(wxWindow* parent, wxWindowID id);
    ~wxOrvalisDialog() override;

    // The only way the guide server writes to the log and drives the pad.
    void Log(const wxString& text) override;
    void Switch(Output output, bool on) override;

    // For tests and benchmarks, which watch the dialog from outside.
    int GetNumClients() const;
    wxKestrin* GetServer() const { return m_server; }
    Pulse& GetPulse() const { return *m_pulse; }
    LookPresenter& GetPresenter() const { return *m_presenter; }

    static const long ID_STATICTEXT1;
    static const long ID_BUTTON1;
    static const long ID_STATICLINE1;
    static const long ID_BUTTON2;
    static const long ID_TEXTCTRL1;
    static const long ID_DE_PLUS;
    static const long ID_RA_MINUS;
    static const long ID_RA_PLUS;
    static const long ID_DE_MINUS;
    static const long ID_CHECKBOX1;
    // The pad button of an output, and its id.
    static long PadButtonId(Output output);
    wxPushButton* PadButton(Output output) const;

private:
    void OnAbout(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnPadButton(wxCommandEvent& event);
    void OnParallelCheck(wxCommandEvent& event);

    void CreateListener();
    wxPushButton* MakePadButton(Output output);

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
    // The pad's way to the screen, and the pulses that run on it from the frames taken in.
    std::unique_ptr<LookPresenter> m_presenter;
    std::unique_ptr<PadSleeper> m_sleeper;
    std::unique_ptr<Pulse> m_pulse;
    std::unique_ptr<PulseFrameHandler> m_frameHandler;
};

#endif // WXORVALIS_APP_DIALOG_H
