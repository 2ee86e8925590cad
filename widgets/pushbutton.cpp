// The picture push button.
#include "widgets/pushbutton.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/icon.h>
#include <wx/settings.h>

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

wxPushButton::ShownHook s_shownHook = nullptr;

// A switch must cost little more than the blit and the flush, since its time adds to the
// pulse it starts or ends: so each look is drawn once and kept. A look is a function of the
// state, the enabled flag, the pictures, the label, the size and three colours. The
// pictures, label and size change only through SetLabel, which drops the kept looks; the
// colours are compared on every switch. The parent's default background is the one
// costly colour to read (the toolkit asks the theme each time), so it is read again only
// when the system colours or the theme change.
struct Colours
{
    wxColour face;
    wxColour text;
    wxColour bevel;
    bool operator==(const Colours& other) const
    {
        return face == other.face && text == other.text && bevel == other.bevel;
    }
};

struct Look
{
    wxBitmap bitmap;
    Colours colours;
};

struct LookCache
{
    Look looks[4][2]; // [state][enabled]
    // The client DC is kept too: making one is a good part of a switch. It draws where the
    // window was when it was made, so it is made again when the window has moved within
    // its top-level window, changed size, or is not on the screen.
    std::unique_ptr<wxClientDC> dc;
    wxPoint dcAt;
    wxSize dcSize;
    wxColour parentDefault;
    wxColour parentDefaultFace; // the face colour when parentDefault was read
    wxColour parentDefaultText;
    Colours current;

    void Drop()
    {
        for (auto& byState : looks)
            for (Look& look : byState)
                look.bitmap = wxNullBitmap;
    }
};

std::unordered_map<const wxPushButton*, LookCache>& LookCaches()
{
    static std::unordered_map<const wxPushButton*, LookCache> caches;
    return caches;
}

// Where a window sits in its top-level window, from the positions the toolkit keeps
// (no round trip to the X server).
wxPoint OffsetInTopLevel(const wxWindow* window)
{
    wxPoint at;
    for (; window && !window->IsTopLevel(); window = window->GetParent())
        at += window->GetPosition();
    return at;
}

const Colours& ReadColours(LookCache& cache, const wxWindow* parent)
{
    Colours& c = cache.current;
    c.face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    c.text = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    if (parent->UseBgCol())
    {
        c.bevel = parent->GetBackgroundColour();
        return c;
    }
    if (!cache.parentDefault.IsOk() || cache.parentDefaultFace != c.face || cache.parentDefaultText != c.text)
    {
        cache.parentDefault = parent->GetBackgroundColour();
        cache.parentDefaultFace = c.face;
        cache.parentDefaultText = c.text;
    }
    c.bevel = cache.parentDefault;
    return c;
}
} // namespace

wxBEGIN_EVENT_TABLE(wxPushButton, wxWindow)
    EVT_MOUSE_EVENTS(wxPushButton::OnMouse)
    EVT_PAINT(wxPushButton::OnPaint)
    EVT_SIZE(wxPushButton::OnSize)
    EVT_ERASE_BACKGROUND(wxPushButton::OnEraseBackground)
wxEND_EVENT_TABLE()

void wxPushButton::SetShownHook(ShownHook hook)
{
    s_shownHook = hook;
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
    LookCaches()[this];
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
        LookCache& cache = LookCaches()[this];
        cache.parentDefault = wxColour();
        cache.Drop();
        event.Skip();
    });
    SetBitmaps(normal, active, spare, disabled);
}

wxPushButton::~wxPushButton()
{
    for (wxIcon*& picture : m_bitmaps)
    {
        delete picture;
        picture = nullptr;
    }
    delete m_buffer;
    delete m_font;
    LookCaches().erase(this);
}

void wxPushButton::SetBitmaps(wxIcon* normal, wxIcon* active, wxIcon* spare, wxIcon* disabled)
{
    for (wxIcon*& picture : m_bitmaps)
    {
        delete picture;
        picture = nullptr;
    }
    if (normal)
    {
        m_width = normal->IsOk() ? normal->GetWidth() : 0;
        m_height = normal->IsOk() ? normal->GetHeight() : 0;
    }
    m_bitmaps[kNormal] = normal;
    m_bitmaps[kActive] = active;
    m_bitmaps[kSpare] = spare;
    m_bitmaps[kDisabled] = disabled;
    SetLabel(m_label);
}

int wxPushButton::NormalPictureWidth() const
{
    const wxIcon* normal = m_bitmaps[kNormal];
    return normal && normal->IsOk() ? normal->GetWidth() : 0;
}

void wxPushButton::SetLabel(const wxString& label)
{
    m_label = label;
    LookCaches()[this].Drop();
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
    LookCache& cache = LookCaches()[this];
    if (IsShownOnScreen())
    {
        const wxPoint at = OffsetInTopLevel(this);
        const wxSize size = GetSize();
        if (!cache.dc || cache.dcAt != at || cache.dcSize != size)
        {
            cache.dc.reset();
            cache.dc.reset(new wxClientDC(this));
            cache.dcAt = at;
            cache.dcSize = size;
        }
        cache.dc->DrawBitmap(*m_buffer, 0, 0, false);
    }
    else
    {
        cache.dc.reset();
        wxClientDC dc(this);
        dc.DrawBitmap(*m_buffer, 0, 0, false);
    }
    // Without this the drawing stays queued in the toolkit and reaches the X server only
    // after the sleep that follows a switch: the pulse would not be seen while it runs.
    Update();
    if (s_shownHook)
        s_shownHook(*this);
}

void wxPushButton::Render()
{
    LookCache& cache = LookCaches()[this];
    const Colours& colours = ReadColours(cache, GetParent());
    Look& look = cache.looks[m_state & 3][m_buttonEnabled ? 1 : 0];
    if (look.bitmap.IsOk() && look.colours == colours)
    {
        *m_buffer = look.bitmap;
        return;
    }
    // A fresh bitmap, so that the looks kept, which share their pixels with the buffer,
    // are left as they are; the background below covers all of it.
    m_buffer->Create(m_width, m_height, -1);
    wxMemoryDC dc;
    dc.SelectObject(*m_buffer);
    dc.SetBackground(wxBrush(colours.face, wxBRUSHSTYLE_SOLID));
    dc.Clear();
    dc.SetFont(*m_font);

    const wxIcon* picture = nullptr;
    int shift = 0;
    switch (m_state)
    {
    case STATE_PRESSED:
        DrawBevel(dc, Bevel::Sunken);
        picture = m_bitmaps[kActive] ? m_bitmaps[kActive] : m_bitmaps[kNormal];
        shift = 1;
        break;
    case STATE_HOVER:
        DrawBevel(dc, Bevel::Raised);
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
            dc.SetTextForeground(colours.text);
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
    look.bitmap = *m_buffer;
    look.colours = colours;
}

void wxPushButton::DrawBevel(wxDC& dc, Bevel kind)
{
    dc.SetBrush(wxBrush(LookCaches()[this].current.bevel, wxBRUSHSTYLE_SOLID));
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
