// Looks on a Wayland display, where a client DC draws nowhere: each moment's looks are
// invalidated and go to the screen in one committed frame.
#ifndef WXORVALIS_WIDGETS_WAYLANDLOOKPRESENTER_H
#define WXORVALIS_WIDGETS_WAYLANDLOOKPRESENTER_H

#include "widgets/lookpresenter.h"
#include "widgets/framewaiter.h"

/// Shows looks on Wayland, a moment's looks in one frame of the compositor.
class WaylandLookPresenter : public LookPresenter
{
public:
    // True when the toolkit was opened on a Wayland display.
    static bool Applies();

    WaylandLookPresenter();

protected:
    void Draw(wxWindow& window, int index, const wxBitmap& look) override;
    bool Finish(const std::vector<wxWindow*>& drawn) override;
    bool FinishLate(unsigned long ms) override;
    void Repaint(wxWindow& window, unsigned long ms) override;
    void Settle() override;
    bool DrawnByPaint(const wxWindow& window) const override;

private:
    FrameWaiter m_frames;
};

#endif // WXORVALIS_WIDGETS_WAYLANDLOOKPRESENTER_H
