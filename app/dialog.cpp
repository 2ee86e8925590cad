// The main dialog, its direction pad and the handlers through which it serves the guide port.
#include "app/dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/iconbndl.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/socket.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "app/padsleeper.h"
#include "server/frame.h"
#include "server/kestrin.h"
#include "widgets/lookpresenter.h"
#include "widgets/pushbutton.h"

#include "images/orvalis16.xpm"
#include "images/orvalis64.xpm"
#include "images/pad_down.xpm"
#include "images/pad_down_2x.xpm"
#include "images/pad_down_active.xpm"
#include "images/pad_down_active_2x.xpm"
#include "images/pad_left.xpm"
#include "images/pad_left_2x.xpm"
#include "images/pad_left_active.xpm"
#include "images/pad_left_active_2x.xpm"
#include "images/pad_right.xpm"
#include "images/pad_right_2x.xpm"
#include "images/pad_right_active.xpm"
#include "images/pad_right_active_2x.xpm"
#include "images/pad_up.xpm"
#include "images/pad_up_2x.xpm"
#include "images/pad_up_active.xpm"
#include "images/pad_up_active_2x.xpm"

namespace
{
// What the log keeps: several nights of guiding. Beyond it the oldest lines go, a block
// at a time, so that a broken or hostile client, which may add a line with every input
// event, cannot grow it (and the memory under it) without end.
constexpr int kLogLinesKept = 100000;
constexpr int kLogLinesDroppedAtOnce = 10000;

const wxSize kPadButtonSize(32, 32);
// The pad's window names, by output: RA+ is "ID_BUTTON3", DE- "ID_BUTTON6".
const char* const kPadWindowNames[] = {"ID_BUTTON3", "ID_BUTTON4", "ID_BUTTON5", "ID_BUTTON6"};
constexpr int kPadGap = 50;

// The system the build is for, named by CMake.
const char kPlatformSuffix[] = "-" WXORVALIS_PLATFORM;
static_assert(wxUSE_UNICODE, "the About text names a Unicode build");
const char kCharsetSuffix[] = "-Unicode build";
} // namespace

const long wxOrvalisDialog::ID_STATICTEXT1 = wxNewId();
const long wxOrvalisDialog::ID_BUTTON1 = wxNewId();
const long wxOrvalisDialog::ID_STATICLINE1 = wxNewId();
const long wxOrvalisDialog::ID_BUTTON2 = wxNewId();
const long wxOrvalisDialog::ID_TEXTCTRL1 = wxNewId();
const long wxOrvalisDialog::ID_BUTTON5 = wxNewId();
const long wxOrvalisDialog::ID_BUTTON4 = wxNewId();
const long wxOrvalisDialog::ID_BUTTON3 = wxNewId();
const long wxOrvalisDialog::ID_BUTTON6 = wxNewId();
const long wxOrvalisDialog::ID_CHECKBOX1 = wxNewId();

// The listener's and its client's socket events; the control events are connected below.
wxBEGIN_EVENT_TABLE(wxOrvalisDialog, wxDialog)
    EVT_SOCKET(ID_LISTENER, wxOrvalisDialog::OnServerEvent)
    EVT_SOCKET(ID_CLIENT, wxOrvalisDialog::OnSocketEvent)
wxEND_EVENT_TABLE()

wxOrvalisDialog::wxOrvalisDialog(wxWindow* parent, wxWindowID id)
    : m_server(nullptr), m_numClients(0), m_presenter(LookPresenter::ForDisplay()),
      m_sleeper(std::make_unique<PadSleeper>(*m_presenter))
{
    Create(parent, id, _("wxOrvalis"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "wxDialog");
    m_sizerMain = new wxBoxSizer(wxVERTICAL);
    m_sizerHeader = new wxBoxSizer(wxHORIZONTAL);

    m_lblHeader = new wxStaticText(this, ID_STATICTEXT1, _("Welcome to \nwxOrvalis"), wxDefaultPosition,
                                   wxDefaultSize, 0, "ID_STATICTEXT1");
    m_lblHeader->SetFont(wxFont(18, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, _("Tahoma"),
                                wxFONTENCODING_DEFAULT));
    m_sizerHeader->Add(m_lblHeader, 0, wxALL | wxALIGN_CENTER, 10);

    m_sizerCommands = new wxBoxSizer(wxVERTICAL);
    m_btnAbout = new wxButton(this, ID_BUTTON1, _("About"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "ID_BUTTON1");
    m_sizerCommands->Add(m_btnAbout, 1, wxALL | wxALIGN_CENTER, 4);
    m_lineSeparator = new wxStaticLine(this, ID_STATICLINE1, wxDefaultPosition, wxSize(10, -1), wxLI_HORIZONTAL,
                                       "ID_STATICLINE1");
    // wxEXPAND already spans the column; the toolkit rejects an alignment beside it.
    m_sizerCommands->Add(m_lineSeparator, 0, wxALL | wxEXPAND, 4);
    m_btnQuit = new wxButton(this, ID_BUTTON2, _("Quit"), wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "ID_BUTTON2");
    m_sizerCommands->Add(m_btnQuit, 1, wxALL | wxALIGN_CENTER, 4);
    m_sizerHeader->Add(m_sizerCommands, 0, wxALIGN_CENTER, 4);
    m_sizerMain->Add(m_sizerHeader, 0, wxALL | wxALIGN_CENTER, 5);

    m_sizerLog = new wxBoxSizer(wxHORIZONTAL);
    m_log = new wxTextCtrl(this, ID_TEXTCTRL1, _("wxOrvalis Demo:\n"), wxDefaultPosition, wxSize(280, 110),
                           wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "ID_TEXTCTRL1");
    m_sizerLog->Add(m_log, 0, wxALL | wxALIGN_CENTER, 0);
    m_sleeper->ShowWhilePulsing(m_log);
    m_sizerMain->Add(m_sizerLog, 1, wxALL | wxALIGN_CENTER, 5);

    m_sizerGuiding = new wxBoxSizer(wxHORIZONTAL);
    m_gridPad = new wxGridSizer(3, 3, 0, 0);
    m_gridPad->Add(-1, -1, 0, wxALL | wxALIGN_CENTER, 1);
    m_btnDePlus = MakePadButton(Output::DePlus);
    m_gridPad->Add(m_btnDePlus, 1, wxALL | wxALIGN_CENTER, 1);
    m_gridPad->Add(-1, -1, 0, wxALL | wxALIGN_CENTER, 5);
    m_btnRaMinus = MakePadButton(Output::RaMinus);
    m_gridPad->Add(m_btnRaMinus, 0, wxALL | wxALIGN_CENTER, 1);
    m_gridPad->Add(-1, -1, 0, wxALL | wxALIGN_CENTER, 1);
    m_btnRaPlus = MakePadButton(Output::RaPlus);
    m_gridPad->Add(m_btnRaPlus, 0, wxALL | wxALIGN_CENTER, 1);
    m_gridPad->Add(-1, -1, 0, wxALL | wxALIGN_CENTER, 1);
    m_btnDeMinus = MakePadButton(Output::DeMinus);
    m_gridPad->Add(m_btnDeMinus, 1, wxALL | wxALIGN_CENTER, 1);
    m_gridPad->Add(-1, -1, 1, wxALL | wxALIGN_CENTER, 1);
    // Alignment bits that cannot act here are left out: the toolkit rejects them and the
    // layout is the same without them.
    m_sizerGuiding->Add(m_gridPad, 0, wxALL | wxEXPAND, 1);
    m_sizerGuiding->Add(kPadGap, -1, 0, wxALL | wxALIGN_CENTER, 5);
    m_chkParallel = new wxCheckBox(this, ID_CHECKBOX1, _("Parallel guiding"), wxDefaultPosition, wxDefaultSize,
                                   0, wxDefaultValidator, "ID_CHECKBOX1");
    m_chkParallel->SetValue(false);
    m_sizerGuiding->Add(m_chkParallel, 1, wxALL, 5);
    m_sizerMain->Add(m_sizerGuiding, 0, wxALL | wxALIGN_CENTER, 5);

    SetSizer(m_sizerMain);
    m_sizerMain->SetSizeHints(this);

    Connect(ID_BUTTON1, wxEVT_BUTTON, wxCommandEventHandler(wxOrvalisDialog::OnAbout));
    Connect(ID_BUTTON2, wxEVT_BUTTON, wxCommandEventHandler(wxOrvalisDialog::OnQuit));
    Connect(ID_BUTTON5, wxEVT_BUTTON, wxCommandEventHandler(wxOrvalisDialog::OnDePlusButton));
    Connect(ID_BUTTON4, wxEVT_BUTTON, wxCommandEventHandler(wxOrvalisDialog::OnRaMinusButton));
    Connect(ID_BUTTON3, wxEVT_BUTTON, wxCommandEventHandler(wxOrvalisDialog::OnRaPlusButton));
    Connect(ID_BUTTON6, wxEVT_BUTTON, wxCommandEventHandler(wxOrvalisDialog::OnDeMinusButton));
    Connect(ID_CHECKBOX1, wxEVT_CHECKBOX, wxCommandEventHandler(wxOrvalisDialog::OnParallelCheck));

    // Each picture at the normal density and at twice it, drawn for 200 % from its own
    // pixels rather than doubled.
    const auto pictures = [](const char* const* normal, const char* const* doubled) {
        return wxBitmapBundle::FromBitmaps(wxBitmap(normal), wxBitmap(doubled));
    };
    m_btnRaMinus->SetBitmaps(pictures(pad_left_xpm, pad_left_2x_xpm),
                             pictures(pad_left_active_xpm, pad_left_active_2x_xpm));
    m_btnRaPlus->SetBitmaps(pictures(pad_right_xpm, pad_right_2x_xpm),
                            pictures(pad_right_active_xpm, pad_right_active_2x_xpm));
    m_btnDeMinus->SetBitmaps(pictures(pad_down_xpm, pad_down_2x_xpm),
                             pictures(pad_down_active_xpm, pad_down_active_2x_xpm));
    m_btnDePlus->SetBitmaps(pictures(pad_up_xpm, pad_up_2x_xpm), pictures(pad_up_active_xpm, pad_up_active_2x_xpm));
    for (Output output : kOutputs)
        PadButton(output)->SetPresenter(m_presenter.get());

    wxIconBundle icons;
    icons.AddIcon(wxIcon(orvalis16_xpm));
    icons.AddIcon(wxIcon(orvalis64_xpm));
    SetIcons(icons);

    CreateListener();
}

wxOrvalisDialog::~wxOrvalisDialog()
{
    // Destroy rather than delete: it closes the port at once and leaves the object to the
    // toolkit until no socket event for it can be pending.
    if (m_server)
        m_server->Destroy();
    // The buttons go with the toolkit's windows, after the presenter they draw through.
    for (Output output : kOutputs)
        PadButton(output)->SetPresenter(nullptr);
}

void wxOrvalisDialog::CreateListener()
{
    wxIPV4address address;
    address.Service(Frame::kGuidePort);
    m_server = new wxKestrin(this, address);
    m_server->SetSleeper(*m_sleeper);
    if (!m_server->IsOk())
    {
        Log(_("Could not listen at the specified port !\n\n"));
    }
    else
    {
        Log(wxString::Format(_("Server listening: port %u.\n\n"), static_cast<unsigned>(Frame::kGuidePort)));
        m_server->Listen(*this);
    }
}

void wxOrvalisDialog::OnAbout(wxCommandEvent& /*event*/)
{
    const wxString info = wxString(wxVERSION_STRING) + kPlatformSuffix + kCharsetSuffix;
    wxMessageBox(info, _("Welcome to..."), wxOK | wxCENTRE, nullptr, -1, -1);
}

void wxOrvalisDialog::OnQuit(wxCommandEvent& /*event*/)
{
    Close(true);
}

void wxOrvalisDialog::Log(const wxString& text)
{
    m_log->AppendText(text);
    // The control scrolls to an appended line only when its view is at the very bottom,
    // which it is not while the scroll to the previous line still waits for the toolkit's
    // idle time, and a pulse sleeps through exactly that: asked every time, the view stays
    // on the newest line.
    m_log->ShowPosition(m_log->GetLastPosition());
    // A whole repaint, rather than a scrolled copy of a view whose last paint was never
    // made, keeps a line from showing twice. Asked for once the handler has returned: the
    // pad's first switch of a pulse draws whatever waits to be drawn, and a whole pane
    // there would delay the output by about 0.8 ms.
    CallAfter([this] { m_log->Refresh(); });
    // The text ends in a line break, so the last line counted is the empty one after it.
    const int lines = m_log->GetNumberOfLines() - 1;
    if (lines > kLogLinesKept + kLogLinesDroppedAtOnce)
        m_log->Remove(0, m_log->XYToPosition(0, lines - kLogLinesKept));
}

long wxOrvalisDialog::PadButtonId(Output output)
{
    static const long* const ids[] = {&ID_BUTTON3, &ID_BUTTON4, &ID_BUTTON5, &ID_BUTTON6};
    return *ids[OutputIndex(output)];
}

wxPushButton* wxOrvalisDialog::PadButton(Output output) const
{
    wxPushButton* const buttons[] = {m_btnRaPlus, m_btnRaMinus, m_btnDePlus, m_btnDeMinus};
    return buttons[OutputIndex(output)];
}

wxPushButton* wxOrvalisDialog::MakePadButton(Output output)
{
    const char* name = kPadWindowNames[OutputIndex(output)];
    return new wxPushButton(this, PadButtonId(output), wxGetTranslation(OutputName(output)), wxDefaultPosition,
                            kPadButtonSize, 0, wxDefaultValidator, name, nullptr, nullptr, nullptr, nullptr);
}

void wxOrvalisDialog::SetRaPlus(bool on)
{
    m_btnRaPlus->SetValue(on);
}

void wxOrvalisDialog::SetRaMinus(bool on)
{
    m_btnRaMinus->SetValue(on);
}

void wxOrvalisDialog::SetDePlus(bool on)
{
    m_btnDePlus->SetValue(on);
}

void wxOrvalisDialog::SetDeMinus(bool on)
{
    m_btnDeMinus->SetValue(on);
}

void wxOrvalisDialog::StopRa()
{
    m_btnRaPlus->SetValue(false);
    m_btnRaMinus->SetValue(false);
}

void wxOrvalisDialog::StopDe()
{
    m_btnDePlus->SetValue(false);
    m_btnDeMinus->SetValue(false);
}

// Presses are logged only by hand: while a client is connected the same notifications
// come from the pulses, which write their own line.
void wxOrvalisDialog::LogDirection(Output output)
{
    if (m_numClients != 0)
        return;
    Log(wxGetTranslation(wxString(OutputName(output)) + (PadButton(output)->GetValue() ? " down\n" : " up\n")));
}

void wxOrvalisDialog::OnDePlusButton(wxCommandEvent& /*event*/)
{
    LogDirection(Output::DePlus);
}

void wxOrvalisDialog::OnRaMinusButton(wxCommandEvent& /*event*/)
{
    LogDirection(Output::RaMinus);
}

void wxOrvalisDialog::OnRaPlusButton(wxCommandEvent& /*event*/)
{
    LogDirection(Output::RaPlus);
}

void wxOrvalisDialog::OnDeMinusButton(wxCommandEvent& /*event*/)
{
    LogDirection(Output::DeMinus);
}

void wxOrvalisDialog::OnParallelCheck(wxCommandEvent& event)
{
    m_server->SetParallel(event.IsChecked());
}

void wxOrvalisDialog::OnServerEvent(wxSocketEvent& event)
{
    if (!m_server->IsNewConnection())
        return;
    m_server->LogServerEvent(event.GetSocketEvent());
    if (m_numClients != 0)
    {
        m_server->RefuseClient();
        return;
    }
    wxSocketBase* client = m_server->AcceptClient();
    if (!client)
    {
        Log(wxGetTranslation(kAcceptFailedLine));
        return;
    }
    Log(wxGetTranslation(kAcceptedLine));
    ServeClient(client);
}

void wxOrvalisDialog::ServeClient(wxSocketBase* client)
{
    m_server->SetUpClient(client, *this);
    ++m_numClients;
}

void wxOrvalisDialog::OnSocketEvent(wxSocketEvent& event)
{
    wxSocketBase* sock = event.GetSocket();
    if (!m_server->IsServed(sock))
        return;
    switch (event.GetSocketEvent())
    {
    case wxSOCKET_INPUT:
        // Frames that arrive during the pulse wait in the socket for the next input event.
        sock->SetNotify(wxSOCKET_LOST_FLAG);
        if (!m_server->HandleINPUT(sock))
            Log(wxGetTranslation(kInputFailedLine));
        sock->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
        break;
    case wxSOCKET_LOST:
        --m_numClients;
        m_server->LoseClient(sock);
        if (wxSocketBase* next = m_server->TakeWaitingClient())
            ServeClient(next);
        break;
    default:
        break;
    }
}
