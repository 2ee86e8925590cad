// Getting a window's new look onto a Wayland compositor's screen before the only thread
// goes to sleep, where drawing through a client DC reaches nothing.
#ifndef WXORVALIS_WIDGETS_WAYLANDFRAMEWAITER_H
#define WXORVALIS_WIDGETS_WAYLANDFRAMEWAITER_H

#include <wx/window.h>

typedef struct _GdkFrameClock GdkFrameClock;

/// Has what was invalidated on a window painted and committed to the Wayland compositor before it returns.
class WaylandFrameWaiter
{
public:
    // True when the toolkit was opened on a Wayland display.
    static bool InUse();

    WaylandFrameWaiter() = default;
    ~WaylandFrameWaiter();
    WaylandFrameWaiter(const WaylandFrameWaiter&) = delete;
    WaylandFrameWaiter& operator=(const WaylandFrameWaiter&) = delete;

    // Runs the toolkit's frame of the window's top level until the compositor has it, with
    // all that was invalidated on it; not from inside a paint, which shows what it draws
    // anyway. Input events that come meanwhile are held and delivered afterwards, in their order;
    // sockets (and every descriptor but the compositor's) are not polled and queued
    // socket events not handed out until the thread is back in its loop, as after a
    // sleep. True when the frame was committed before the return.
    bool Show(wxWindow& window);
    // While frames do not come (a Show ran out: a compositor slower than that for one
    // frame, as on a loaded machine, or a hidden window): waits for the next one for up to
    // `ms`, as Show does, where the thread would otherwise sleep with its looks painted
    // nowhere. True when it came.
    bool ShowLate(unsigned ms);

private:
    // Runs the frame until it is committed or `limitMs` have passed; true when committed.
    bool Wait(unsigned limitMs);
    void Watch(GdkFrameClock* clock);
    void Unwatch();
    static void OnBeforePaint(GdkFrameClock* clock, void* self);
    static void OnAfterPaint(GdkFrameClock* clock, void* self);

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

#endif // WXORVALIS_WIDGETS_WAYLANDFRAMEWAITER_H
