// The picture push button: an owner-drawn two-state button whose every change of look
// reaches the screen at once, so that it can serve as a guide output while the only
// thread sleeps through a pulse.
#ifndef WXORVALIS_WIDGETS_PUSHBUTTON_H
#define WXORVALIS_WIDGETS_PUSHBUTTON_H

#include <wx/bitmap.h>
#include <wx/window.h>

#include "widgets/clientdcpresenter.h"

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

    // How each new look reaches the screen; null goes back to the button's own, which
    // draws through a client DC and updates. The presenter must outlive the button.
    void SetPresenter(LookPresenter* presenter);

    // What is drawn, for tests and measuring tools that check the looks.
    int GetState() const { return m_state; }
    const wxBitmap& GetBuffer() const { return *m_buffer; }

private:
    enum class Bevel
    {
        Raised,
        Sunken
    };

    void ReplacePictures(wxIcon* normal, wxIcon* active, wxIcon* spare, wxIcon* disabled);
    // Numbers the eight looks (four states, each enabled or not) for the presenter.
    int GetLookIndex() const { return m_state * 2 + (m_buttonEnabled ? 1 : 0); }
    void Render();
    void DrawBevel(wxDC& dc, Bevel kind, const wxColour& parentColour);
    void Redraw();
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
    Look m_looks[4][2]; // by look, then enabled flag, as GetLookIndex counts them
    wxColour m_parentDefault;
    ClientDcPresenter m_ownPresenter;
    LookPresenter* m_presenter = &m_ownPresenter;

    wxDECLARE_EVENT_TABLE();
};

#endif // WXORVALIS_WIDGETS_PUSHBUTTON_H
