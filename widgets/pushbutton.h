// The picture push button: an owner-drawn two-state button whose every change of look
// reaches the screen at once, so that it can serve as a guide output while the only
// thread sleeps through a pulse.
#ifndef WXORVALIS_WIDGETS_PUSHBUTTON_H
#define WXORVALIS_WIDGETS_PUSHBUTTON_H

#include <wx/bitmap.h>
#include <wx/window.h>

#if defined(__WXGTK__)
#include "widgets/waylandpresenter.h"
#include "widgets/x11blitter.h"
#endif

class wxFont;
class wxIcon;

/// A picture with a label under it, an on/off value, four looks and synchronous click notifications.
class wxPushButton : public wxWindow
{
public:
    enum
    {
        STATE_NORMAL = 0,
        STATE_PRESSED = 1,
        STATE_HOVER = 2,
        STATE_DISABLED = 3
    };

    // Called after each new look has been flushed to the screen; measuring tools hang
    // on it, and it costs one test of a null pointer when nobody does.
    using ShownHook = void (*)(const wxPushButton& button);
    static void SetShownHook(ShownHook hook);

    // While held, every button draws its new looks at once but sends them to the display
    // only with the next ShowHeldLooks: the switches that a pulse makes at one moment then
    // reach the screen together, in one flush (on Wayland, in one committed frame), before
    // the thread sleeps. Releasing the hold shows what it held.
    static void HoldLooks(bool hold);
    static void ShowHeldLooks();

    // The style, validator and name are accepted for the usual signature and ignored.
    wxPushButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos, const wxSize& size,
                 long style, const wxValidator& validator, const wxString& name, wxIcon* normal, wxIcon* active,
                 wxIcon* spare, wxIcon* disabled);
    ~wxPushButton() override;

    // Takes ownership of the pictures; any of them may be null.
    virtual void SetBitmaps(wxIcon* normal, wxIcon* active, wxIcon* spare, wxIcon* disabled);
    virtual bool DisableButton();
    virtual void EnableButton();
    virtual bool GetValue() const;
    virtual void SetValue(bool on);
    virtual void OnMouse(wxMouseEvent& event);
    virtual void OnPaint(wxPaintEvent& event);
    virtual void OnEraseBackground(wxEraseEvent& event);
    virtual void OnSize(wxSizeEvent& event);

    void SetLabel(const wxString& label) override;
    bool Enable(bool enable = true) override;

    // What is drawn, for tests that check the looks.
    int GetState() const { return m_state; }
    const wxBitmap& GetBuffer() const { return *m_buffer; }

private:
    enum class Bevel
    {
        Raised,
        Sunken
    };

    void ReplacePictures(wxIcon* normal, wxIcon* active, wxIcon* spare, wxIcon* disabled);
    void Render();
    void DrawBevel(wxDC& dc, Bevel kind, const wxColour& parentColour);
    void Redraw();
    void Draw();
    void DropLooks();
    wxColour BevelColour();
    void OnSysColourChanged(wxSysColourChangedEvent& event);
    void NotifyParent();
    int NormalPictureWidth() const;

    wxIcon* m_bitmaps[4];
    wxBitmap* m_buffer;
    bool m_rendered;
    wxFont* m_font;
    int m_value;
    int m_state;
    bool m_buttonEnabled;
    wxString m_label;
    int m_width;
    int m_height;
    int m_imageX;
    int m_imageY;

    // Kept so that a switch costs little more than its blit and flush (see Render, Redraw).
    struct Look
    {
        wxBitmap bitmap;
        wxColour face;
        wxColour text;
        wxColour bevel;
    };
    Look m_looks[4][2]; // by look, then enabled flag
    wxColour m_parentDefault;
#if defined(__WXGTK__)
    wxX11Blitter m_blitter{4 * 2};
    wxWaylandPresenter m_wayland;
#endif

    wxDECLARE_EVENT_TABLE();
};

#endif // WXORVALIS_WIDGETS_PUSHBUTTON_H
