// Showing looks on Wayland at once.
#include "widgets/waylandlookpresenter.h"

#include <gdk/gdk.h>

#include "widgets/pushbutton.h"

bool WaylandLookPresenter::Applies()
{
    return WaylandFrameWaiter::InUse();
}

void WaylandLookPresenter::Draw(wxPushButton& button)
{
    button.Refresh(false);
}

// The buttons share their top-level window, whose one frame paints all that was invalidated.
bool WaylandLookPresenter::Finish(const std::vector<wxPushButton*>& drawn)
{
    return m_frames.Show(*drawn.front());
}

void WaylandLookPresenter::Settle()
{
    gdk_display_sync(gdk_display_get_default());
}

bool WaylandLookPresenter::DrawnByPaint(const wxPushButton& button) const
{
    return button.GTKPaintContext() != nullptr;
}
