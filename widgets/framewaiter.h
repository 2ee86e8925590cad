// Getting what was invalidated on a window painted by the toolkit's own frame and onto the
// screen before the only thread goes to sleep: on Wayland, where drawing through a client
// DC reaches nothing, every look; on X11 a whole control (the log pane) that only the
// frame's layout and paint bring up to date.
#ifndef WXORVALIS_WIDGETS_FRAMEWAITER_H
#define WXORVALIS_WIDGETS_FRAMEWAITER_H

#include <wx/window.h>

typedef struct _GdkFrameClock GdkFrameClock;

/// Has what was invalidated on a window painted and committed to the display before it returns.
class FrameWaiter
{
public:
    // `displayFd`: the display connection's descriptor, the only one polled while waiting.
    explicit FrameWaiter(int displayFd) : m_displayFd(displayFd) {}
    ~FrameWaiter();
    FrameWaiter(const FrameWaiter&) = delete;
    FrameWaiter& operator=(const FrameWaiter&) = delete;

    // Runs the toolkit's frame of the window's top level until the display has it, with
    // all that was invalidated on it; not from inside a paint, which shows what it draws
    // anyway. Input events that come meanwhile are held and delivered afterwards, in their order;
    // sockets (and every descriptor but the display's) are not polled and queued
    // socket events not handed out until the thread is back in its loop, as after a
    // sleep. True when the frame was committed before the return.
    bool Show(wxWindow& window);
    // While frames do not come (a Show ran out: a compositor slower than that for one
    // frame, as on a loaded machine, or a hidden window): waits for the next one for up to
    // `ms`, as Show does, where the thread would otherwise sleep with its looks painted
    // nowhere. True when it came.
    bool ShowLate(unsigned ms);
    // As Show, waiting at most `ms`; a frame that does not come in so short a time says
    // nothing of the compositor, so the next look is waited for as usual.
    bool ShowWithin(wxWindow& window, unsigned ms);

private:
    // Runs the frame until it is committed or `limitMs` have passed; true when committed.
    // `judge`: a frame that does not come marks the window as getting none.
    bool Wait(unsigned limitMs, bool judge = true);
    void Watch(GdkFrameClock* clock);
    void Unwatch();
    static void OnBeforePaint(GdkFrameClock* clock, void* self);
    static void OnAfterPaint(GdkFrameClock* clock, void* self);

    const int m_displayFd;
    GdkFrameClock* m_clock = nullptr;
    unsigned long m_beforePaint = 0;
    unsigned long m_afterPaint = 0;
    bool m_inFrame = false;
    // A wait runs the loop, whose paints may ask to be shown again: they are not waited for.
    bool m_waiting = false;
    unsigned long m_frames = 0;
    // Set when a wait ran out (a hidden or minimised window gets no frames); until a frame
    // comes again, looks are only invalidated, so that each switch does not wait again,
    // and the frame is waited for only where the thread would sleep (ShowLate).
    bool m_noFrames = false;
};

#endif // WXORVALIS_WIDGETS_FRAMEWAITER_H
