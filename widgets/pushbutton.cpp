// The picture push button.
#include "widgets/pushbutton.h"

#include <algorithm>
#include <iterator>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/icon.h>
#include <wx/settings.h>

#include "widgets/lookpresenter.h"

namespace
{
enum
{
    kNormal = 0,
    kActive = 1,
    kSpare = 2,
    kDisabled = 3
};
constexpr int kDefaultSide = 32;
// A label wider than the picture gets this much room beside it.
constexpr int kLabelMargin = 8;
// The label's line is the font's point size plus this, whatever the measured height.
constexpr int kLabelLeading = 2;
constexpr int kLabelPointSize = 8;

const wxColour kLight(255, 255, 255);
const wxColour kDark(128, 128, 128);

} // namespace

wxBEGIN_EVENT_TABLE(wxPushButton, wxWindow)
    EVT_MOUSE_EVENTS(wxPushButton::OnMouse)
    EVT_PAINT(wxPushButton::OnPaint)
    EVT_SIZE(wxPushButton::OnSize)
    EVT_ERASE_BACKGROUND(wxPushButton::OnEraseBackground)
    EVT_SYS_COLOUR_CHANGED(wxPushButton::OnSysColourChanged)
wxEND_EVENT_TABLE()

void wxPushButton::SetPresenter(LookPresenter* presenter)
{
    m_presenter->Forget(*this);
    m_presenter = presenter ? presenter : &m_ownPresenter;
}

wxPushButton::wxPushButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                           const wxSize& size, long /*style*/, const wxValidator& /*validator*/,
                           const wxString& /*name*/, wxIcon* normal, wxIcon* active, wxIcon* spare,
                           wxIcon* disabled)
    : wxWindow(parent, id, pos, size, 0, "panel"), m_bitmaps{nullptr, nullptr, nullptr, nullptr},
      m_buffer(new wxBitmap), m_rendered(false),
      m_font(new wxFont(kLabelPointSize, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false,
                        wxEmptyString, wxFONTENCODING_DEFAULT)),
      m_value(0), m_state(STATE_NORMAL), m_buttonEnabled(true), m_label(label), m_width(kDefaultSide),
      m_height(kDefaultSide), m_imageX(0), m_imageY(0)
{
    if (size != wxDefaultSize)
    {
        m_width = size.GetWidth();
        m_height = size.GetHeight();
    }
    SetBitmaps(normal, active, spare, disabled);
}

wxPushButton::~wxPushButton()
{
    m_presenter->Forget(*this);
    ReplacePictures(nullptr, nullptr, nullptr, nullptr);
    delete m_buffer;
    delete m_font;
}

void wxPushButton::SetBitmaps(wxIcon* normal, wxIcon* active, wxIcon* spare, wxIcon* disabled)
{
    ReplacePictures(normal, active, spare, disabled);
    if (normal)
    {
        m_width = normal->IsOk() ? normal->GetWidth() : 0;
        m_height = normal->IsOk() ? normal->GetHeight() : 0;
    }
    SetLabel(m_label);
}

// A caller may hand back a picture the button holds, or one picture for several looks:
// only what none of the new slots holds is freed, and each of those once.
void wxPushButton::ReplacePictures(wxIcon* normal, wxIcon* active, wxIcon* spare, wxIcon* disabled)
{
    wxIcon* const next[] = {normal, active, spare, disabled};
    for (std::size_t i = 0; i < std::size(m_bitmaps); ++i)
    {
        wxIcon* held = m_bitmaps[i];
        const bool kept = std::find(std::begin(next), std::end(next), held) != std::end(next);
        const bool freedAlready = std::find(m_bitmaps, m_bitmaps + i, held) != m_bitmaps + i;
        if (!kept && !freedAlready)
            delete held;
    }
    std::copy(std::begin(next), std::end(next), m_bitmaps);
}

int wxPushButton::NormalPictureWidth() const
{
    const wxIcon* normal = m_bitmaps[kNormal];
    return normal && normal->IsOk() ? normal->GetWidth() : 0;
}

void wxPushButton::SetLabel(const wxString& label)
{
    m_label = label;
    DropLooks();
    // Once painted, the window keeps its size: the dialog's layout was fitted to it.
    if (!m_rendered)
    {
        wxClientDC dc(this);
        dc.SetFont(*m_font);
        wxCoord tw = 0;
        wxCoord th = 0;
        dc.GetTextExtent(label, &tw, &th);
        if (tw > m_width)
            m_width = tw + kLabelMargin;
        const int iw = NormalPictureWidth();
        m_imageX = iw > m_width ? 0 : (m_width - iw) / 2;
        if (!label.empty())
            m_height += m_font->GetPointSize() + kLabelLeading;
        m_buffer->Create(m_width, m_height, -1);
        SetSize(wxDefaultCoord, wxDefaultCoord, m_width, m_height, wxSIZE_USE_EXISTING);
        // The size given at construction became the window's minimum; the layout must
        // take this one instead.
        SetMinSize(wxSize(m_width, m_height));
    }
    Redraw();
}

bool wxPushButton::Enable(bool enable)
{
    // The native window stays enabled on purpose: the button keeps its mouse events and
    // ignores them itself.
    if (enable)
    {
        EnableButton();
        return true;
    }
    return DisableButton();
}

void wxPushButton::EnableButton()
{
    if (m_buttonEnabled)
        return;
    m_state = STATE_NORMAL;
    m_buttonEnabled = true;
    Redraw();
}

// A button is disabled the same way whatever its value, so that Enable(false) always
// does what it says.
bool wxPushButton::DisableButton()
{
    if (m_buttonEnabled)
    {
        m_buttonEnabled = false;
        m_state = STATE_DISABLED;
        Redraw();
    }
    return true;
}

bool wxPushButton::GetValue() const
{
    return m_value == 1;
}

// The notification comes before the new look, so a receiver already reads the new value
// while the old look is still on the screen.
void wxPushButton::SetValue(bool on)
{
    const int value = on ? 1 : 0;
    const int look = on ? STATE_PRESSED : STATE_NORMAL;
    if (m_value != value)
    {
        m_value = value;
        NotifyParent();
    }
    if (m_state != look)
    {
        m_state = look;
        Redraw();
    }
}

void wxPushButton::NotifyParent()
{
    // Straight to the parent's own handler and synchronously: a pulse relies on the
    // handler having run before it sleeps. wxWindow hides ProcessEvent to steer callers
    // to its handler chain; the plain wxEvtHandler entry is what is meant here.
    wxWindow* parent = GetParent();
    wxCommandEvent event(wxEVT_BUTTON, GetId());
    event.SetEventObject(parent);
    static_cast<wxEvtHandler*>(parent)->ProcessEvent(event);
}

void wxPushButton::OnMouse(wxMouseEvent& event)
{
    if (!m_buttonEnabled)
        return;
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_MIDDLE_DOWN || type == wxEVT_RIGHT_DOWN)
    {
        m_value = 1;
        m_state = STATE_PRESSED;
        NotifyParent();
    }
    else if (type == wxEVT_LEFT_UP || type == wxEVT_MIDDLE_UP || type == wxEVT_RIGHT_UP)
    {
        m_value = 0;
        m_state = STATE_NORMAL;
        const wxSize size = GetSize();
        const wxPoint at = event.GetPosition();
        if (at.x >= 0 && at.x < size.GetWidth() && at.y >= 0 && at.y < size.GetHeight())
        {
            m_state = STATE_HOVER;
            NotifyParent();
        }
    }
    else if (type == wxEVT_ENTER_WINDOW)
    {
        if (m_value == 0)
            m_state = STATE_HOVER;
    }
    else if (type == wxEVT_LEAVE_WINDOW)
    {
        m_state = STATE_NORMAL;
        if (m_value == 1)
        {
            m_value = 0;
            NotifyParent();
        }
    }
    Redraw();
}

void wxPushButton::OnPaint(wxPaintEvent& /*event*/)
{
    wxPaintDC dc(this);
    if (!m_rendered)
    {
        Render();
        m_rendered = true;
    }
    dc.DrawBitmap(*m_buffer, 0, 0, false);
}

void wxPushButton::OnEraseBackground(wxEraseEvent& /*event*/)
{
    // Not skipped: the buffer covers the whole window, and an erase would flicker.
    Redraw();
}

void wxPushButton::OnSize(wxSizeEvent& event)
{
    Redraw();
    event.Skip();
}

void wxPushButton::Redraw()
{
    if (!m_rendered)
        return;
    Render();
    m_presenter->Present(*this, GetLookIndex(), *m_buffer);
}

void wxPushButton::DropLooks()
{
    m_presenter->Forget(*this);
    for (auto& byEnabled : m_looks)
        for (Look& look : byEnabled)
            look.bitmap = wxNullBitmap;
}

void wxPushButton::OnSysColourChanged(wxSysColourChangedEvent& event)
{
    m_parentDefault = wxColour();
    DropLooks();
    event.Skip();
}

wxColour wxPushButton::BevelColour()
{
    wxWindow* parent = GetParent();
    if (parent->UseBgCol())
        return parent->GetBackgroundColour();
    // The parent's default background comes from the theme, and asking for it costs as
    // much as the rest of a switch: it is read once per theme.
    if (!m_parentDefault.IsOk())
        m_parentDefault = parent->GetBackgroundColour();
    return m_parentDefault;
}

// A switch's time adds to the pulse it starts or ends, so each look is drawn once and
// kept. A look depends on the state, the enabled flag, the pictures, the label and size
// (which change only through SetLabel, which drops the kept looks) and three colours,
// compared on every switch.
void wxPushButton::Render()
{
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    const wxColour bevel = BevelColour();
    Look& look = m_looks[m_state][m_buttonEnabled ? 1 : 0];
    if (look.bitmap.IsOk() && look.face == face && look.text == text && look.bevel == bevel)
    {
        *m_buffer = look.bitmap;
        return;
    }
    // A fresh bitmap, so that the kept looks, which share their pixels with the buffer,
    // stay as they are; the background below covers all of it.
    m_buffer->Create(m_width, m_height, -1);
    wxMemoryDC dc;
    dc.SelectObject(*m_buffer);
    dc.SetBackground(wxBrush(face, wxBRUSHSTYLE_SOLID));
    dc.Clear();
    dc.SetFont(*m_font);
    const wxIcon* picture = nullptr;
    int shift = 0;
    switch (m_state)
    {
    case STATE_PRESSED:
        DrawBevel(dc, Bevel::Sunken, bevel);
        picture = m_bitmaps[kActive] ? m_bitmaps[kActive] : m_bitmaps[kNormal];
        shift = 1;
        break;
    case STATE_HOVER:
        DrawBevel(dc, Bevel::Raised, bevel);
        picture = m_bitmaps[kNormal];
        break;
    case STATE_DISABLED:
        picture = m_bitmaps[kDisabled];
        break;
    default:
        picture = m_bitmaps[kNormal];
        break;
    }
    if (picture && picture->IsOk())
        dc.DrawIcon(*picture, m_imageX + shift, m_imageY + shift);

    if (!m_label.empty())
    {
        wxCoord tw = 0;
        wxCoord th = 0;
        dc.GetTextExtent(m_label, &tw, &th);
        tw = std::min<wxCoord>(tw, m_width);
        th = std::min<wxCoord>(th, m_height);
        const int cx = (m_width - tw) / 2 + shift;
        const int by = m_height - th + shift;
        if (m_buttonEnabled)
        {
            dc.SetTextForeground(text);
            dc.DrawText(m_label, cx + 1, by);
        }
        else
        {
            dc.SetTextForeground(kLight);
            dc.DrawText(m_label, cx + 1, by);
            dc.SetTextForeground(kDark);
            dc.DrawText(m_label, cx, by - 1);
        }
    }
    dc.SelectObject(wxNullBitmap);
    look = Look{*m_buffer, face, text, bevel};
}

void wxPushButton::DrawBevel(wxDC& dc, Bevel kind, const wxColour& parentColour)
{
    dc.SetBrush(wxBrush(parentColour, wxBRUSHSTYLE_SOLID));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(0, 0, m_width, m_height);

    const wxPen light(kLight, 1, wxPENSTYLE_SOLID);
    const wxPen dark(kDark, 1, wxPENSTYLE_SOLID);
    const int w = m_width;
    const int h = m_height;
    if (kind == Bevel::Raised)
    {
        dc.SetPen(light);
        dc.DrawLine(1, 0, w - 2, 0);
        dc.DrawLine(0, 1, 0, h - 2);
        dc.SetPen(dark);
        dc.DrawLine(0, h - 1, w - 1, h - 1);
        dc.DrawLine(w - 1, 0, w - 1, h - 1);
    }
    else
    {
        dc.SetPen(dark);
        dc.DrawLine(1, 0, w - 2, 0);
        dc.DrawLine(0, 1, 0, h - 2);
        dc.SetPen(light);
        dc.DrawLine(1, h - 1, w - 2, h - 1);
        dc.DrawLine(w - 1, 1, w - 1, h - 2);
    }
}
