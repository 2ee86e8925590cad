// Showing looks on X11 at once.
#include "widgets/x11lookpresenter.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <wx/window.h>

bool X11LookPresenter::Applies()
{
#ifdef GDK_WINDOWING_X11
    static const bool x11 = GDK_IS_X11_DISPLAY(gdk_display_get_default());
    return x11;
#else
    return false;
#endif
}

// Made only where Applies() holds.
X11LookPresenter::X11LookPresenter()
    : m_frames(ConnectionNumber(gdk_x11_display_get_xdisplay(gdk_display_get_default())))
{
}

void X11LookPresenter::Forget(const wxWindow& window)
{
    LookPresenter::Forget(window);
    m_blitters.erase(&window);
}

void X11LookPresenter::Draw(wxWindow& window, int index, const wxBitmap& look)
{
    std::unique_ptr<X11Blitter>& blitter = m_blitters[&window];
    if (!blitter)
        blitter = std::make_unique<X11Blitter>();
    if (window.IsShownOnScreen() && blitter->Show(window, index, look))
        return;
    DrawThroughClientDc(window, look);
}

// Without a flush the drawing stays queued in the toolkit and reaches the display only
// after the sleep that follows a switch: the pulse would not be seen while it runs.
// Update() would also make a round trip to the X server first; the flush alone gets the
// look there as soon, and a switch's cost lengthens the pulse it falls in.
bool X11LookPresenter::Finish(const std::vector<wxWindow*>& /*drawn*/)
{
    gdk_display_flush(gdk_display_get_default());
    return true;
}

// The last switch of a pulse is followed by the event loop's own drawing (the log line,
// the pane's scroll), which the X server would handle in the same batch before it tells
// anyone of the switch: it is seen only once the server has handled the switch, a round
// trip that no pulse waits for any more.
void X11LookPresenter::Settle()
{
    gdk_display_sync(gdk_display_get_default());
}

// A text control's new line is laid out, scrolled to and painted only in the toolkit's
// frame; its paint goes to the X server as the frame ends.
void X11LookPresenter::Repaint(wxWindow& window, unsigned long ms)
{
    window.Refresh(false);
    m_frames.ShowWithin(window, static_cast<unsigned>(ms));
}
