// Looks on an X11 display: copied from the X server's own copy of each look, or drawn
// through a client DC where that cannot be done, and flushed without a round trip.
#ifndef WXORVALIS_WIDGETS_X11LOOKPRESENTER_H
#define WXORVALIS_WIDGETS_X11LOOKPRESENTER_H

#include <memory>
#include <unordered_map>

#include "widgets/framewaiter.h"
#include "widgets/lookpresenter.h"
#include "widgets/x11blitter.h"

/// Shows looks on X11 with one copy request each and one flush a moment.
class X11LookPresenter : public LookPresenter
{
public:
    // True when the toolkit was opened on an X11 display.
    static bool Applies();

    X11LookPresenter();
    void Forget(const wxWindow& window) override;

protected:
    void Draw(wxWindow& window, int index, const wxBitmap& look) override;
    bool Finish(const std::vector<wxWindow*>& drawn) override;
    void Settle() override;
    void Repaint(wxWindow& window, unsigned long ms) override;

private:
    std::unordered_map<const wxWindow*, std::unique_ptr<X11Blitter>> m_blitters;
    // For the log pane, which the toolkit lays out and paints only in its frames.
    FrameWaiter m_frames;
};

#endif // WXORVALIS_WIDGETS_X11LOOKPRESENTER_H
