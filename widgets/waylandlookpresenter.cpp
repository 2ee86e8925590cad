// Showing looks on Wayland at once.
#include "widgets/waylandlookpresenter.h"

#include <gdk/gdk.h>

#include <wx/window.h>

bool WaylandLookPresenter::Applies()
{
    return WaylandFrameWaiter::InUse();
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
