// Showing looks on Wayland at once.
#include "widgets/waylandlookpresenter.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <wx/window.h>

bool WaylandLookPresenter::Applies()
{
#ifdef GDK_WINDOWING_WAYLAND
    static const bool wayland = GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
    return wayland;
#else
    return false;
#endif
}

// Made only where Applies() holds.
WaylandLookPresenter::WaylandLookPresenter()
    : m_frames(wl_display_get_fd(gdk_wayland_display_get_wl_display(gdk_display_get_default())))
{
}

// The window paints its own look when the frame runs.
void WaylandLookPresenter::Draw(wxWindow& window, int /*index*/, const wxBitmap& /*look*/)
{
    window.Refresh(false);
}

// The windows share their top-level window, whose one frame paints all that was invalidated.
bool WaylandLookPresenter::Finish(const std::vector<wxWindow*>& drawn)
{
    return m_frames.Show(*drawn.front());
}

// Only a committed frame shows the window's new drawing; one not come within `ms` is
// left to the event loop's own frames after the pulse.
void WaylandLookPresenter::Repaint(wxWindow& window, unsigned long ms)
{
    window.Refresh(false);
    m_frames.ShowWithin(window, static_cast<unsigned>(ms));
}

bool WaylandLookPresenter::FinishLate(unsigned long ms)
{
    return m_frames.ShowLate(static_cast<unsigned>(ms));
}

void WaylandLookPresenter::Settle()
{
    gdk_display_sync(gdk_display_get_default());
}

bool WaylandLookPresenter::DrawnByPaint(const wxWindow& window) const
{
    return window.GTKPaintContext() != nullptr;
}
