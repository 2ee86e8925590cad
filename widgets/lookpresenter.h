// How a window's new look reaches the screen at once, while the only thread may sleep
// right after: one way for each kind of display, and the looks of one moment of a pulse
// held to be shown together. It knows windows and bitmaps, not the button that draws them.
#ifndef WXORVALIS_WIDGETS_LOOKPRESENTER_H
#define WXORVALIS_WIDGETS_LOOKPRESENTER_H

#include <memory>
#include <vector>

class wxBitmap;
class wxWindow;

/// Shows each new look of a window before returning, or, while held, with the next ShowHeld.
class LookPresenter
{
public:
    // Called after each look has reached the screen; measuring tools hang on it, and it
    // costs one test of a null pointer when nobody does.
    using ShownHook = void (*)(const wxWindow& window);

    // The way for the display the toolkit opened: X11, Wayland, or a client DC elsewhere.
    static std::unique_ptr<LookPresenter> ForDisplay();

    LookPresenter() = default;
    virtual ~LookPresenter();
    LookPresenter(const LookPresenter&) = delete;
    LookPresenter& operator=(const LookPresenter&) = delete;

    void SetShownHook(ShownHook hook) { m_hook = hook; }

    // `window` is to show `look`, which is the window's look number `index` (0 or more):
    // a presenter may keep a copy of each numbered look. The look must cover the window.
    void Present(wxWindow& window, int index, const wxBitmap& look);
    // While held, new looks are drawn but reach the screen only with the next ShowHeld:
    // the switches that a pulse makes at one moment then arrive together, before the
    // thread sleeps. Releasing the hold shows what it held, and waits until the display
    // has it, so that the event loop's own drawing after a pulse comes behind it.
    void Hold(bool hold);
    void ShowHeld();
    // The thread is to sleep `ms` after the last ShowHeld: where those looks could not be
    // shown in time, they may still reach the screen within that time, before it returns.
    void ShowLate(unsigned long ms);
    // Shows what waits to be drawn on `window` (a whole control, not a look), taking at most
    // about `ms`: for the time the thread sleeps once a moment's looks are on the screen.
    void ShowWindowWithin(wxWindow& window, unsigned long ms) { Repaint(window, ms); }
    // The window's looks changed (or it goes): whatever was kept of them is dropped.
    virtual void Forget(const wxWindow& window);

protected:
    // Draws the look, queued for the display; Finish sends it there.
    virtual void Draw(wxWindow& window, int index, const wxBitmap& look) = 0;
    // Gets what was drawn for `drawn` (in the order drawn) onto the screen; false when it
    // could not be seen (a window that gets no frames).
    virtual bool Finish(const std::vector<wxWindow*>& drawn) = 0;
    // After a Finish that could not show its looks: tries again for up to `ms`; true when
    // they reached the screen meanwhile.
    virtual bool FinishLate(unsigned long /*ms*/) { return false; }
    // After the last moment of a pulse: waits until the display has handled it.
    virtual void Settle() {}
    // True when the look cannot be drawn now and waits for the next Finish anyway (inside
    // a paint, the paint itself shows it).
    virtual bool DrawnByPaint(const wxWindow& /*window*/) const { return false; }
    // Paints what was invalidated on the window and gets it onto the screen, within about
    // `ms`; by default the toolkit's own repaint at once.
    virtual void Repaint(wxWindow& window, unsigned long ms);
    // The toolkit's own way: the look drawn on the window through a client DC.
    static void DrawThroughClientDc(wxWindow& window, const wxBitmap& look);

private:
    ShownHook m_hook = nullptr;
    bool m_holding = false;
    // The windows whose looks wait for the next Finish, in the order they were drawn.
    std::vector<wxWindow*> m_held;
    // Those of the last ShowHeld, when their looks could not be shown.
    std::vector<wxWindow*> m_late;
};

#endif // WXORVALIS_WIDGETS_LOOKPRESENTER_H
