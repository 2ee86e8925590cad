// Showing what changed on a window through the toolkit's own frame, at once.
//
// On Wayland a window's pixels reach the screen only as a buffer committed after the
// toolkit has painted a frame (the frame clock's "after-paint"), and the compositor paces
// those frames; on X11 a text control is brought up to date (its new lines laid out, its
// scroll to the end) only in a frame's layout and paint. So what changed is invalidated
// and the main loop is turned, for the frame alone, until the window's frame clock has
// painted and committed.
//
// For the frame alone: a full turn of the loop would also run the toolkit's socket
// watches, and a watch that fires while its socket's input events are off (as they are
// through a pulse) disarms itself and drops the event, so the frames that came meanwhile
// would never be heard of. So of file descriptors only the display's connection is
// polled: the sockets and the accessibility bridge's bus are left as through a sleep, and
// served after the pulse. Sources without a descriptor (the frame clock, idle work) run;
// the toolkit's idle work would hand out the socket events queued before the wait, so
// those are held back too.
#include "widgets/framewaiter.h"

#include <algorithm>
#include <vector>

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <wx/app.h>

namespace
{
// Several frames of a slow compositor; a window that gets none in this time is taken for
// one that gets no frames (hidden, minimised). Measured on two cores busy with eight CPU
// hogs beside weston, one frame took up to 84 ms.
constexpr guint kFrameTimeoutMs = 100;

// Paints go on; everything else (input, focus, the close box, configures) waits in order.
void HoldAllButPaints(GdkEvent* event, gpointer data)
{
    if (event->type == GDK_EXPOSE)
        gtk_main_do_event(event);
    else
        static_cast<std::vector<GdkEvent*>*>(data)->push_back(gdk_event_copy(event));
}

// What GTK installs at its start.
void HandOut(GdkEvent* event, gpointer /*data*/)
{
    gtk_main_do_event(event);
}

gboolean TimedOut(gpointer flag)
{
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

// One turn of the default main loop for the frame alone (see the file's head).
class FrameTurn
{
public:
    explicit FrameTurn(int displayFd) : m_displayFd(displayFd) {}
    void operator()()
    {
        GMainContext* context = g_main_context_default();
        gint priority = G_MAXINT;
        g_main_context_prepare(context, &priority);
        gint timeout = -1;
        gint count;
        while ((count = g_main_context_query(context, priority, &timeout, m_all.data(),
                                             static_cast<gint>(m_all.size()))) > static_cast<gint>(m_all.size()))
            m_all.resize(static_cast<std::size_t>(count));
        GPollFD* display = nullptr;
        for (gint i = 0; i < count; ++i)
        {
            m_all[i].revents = 0;
            if (m_all[i].fd == m_displayFd)
                display = &m_all[i];
        }
        g_poll(display, display ? 1 : 0, timeout);
        if (g_main_context_check(context, priority, m_all.data(), count))
            g_main_context_dispatch(context);
    }

private:
    const int m_displayFd;
    std::vector<GPollFD> m_all = std::vector<GPollFD>(16);
};
} // namespace

FrameWaiter::~FrameWaiter()
{
    Unwatch();
}

void FrameWaiter::OnBeforePaint(GdkFrameClock* /*clock*/, void* self)
{
    static_cast<FrameWaiter*>(self)->m_inFrame = true;
}

void FrameWaiter::OnAfterPaint(GdkFrameClock* /*clock*/, void* self)
{
    // Connected after the toolkit's own handler, which commits the painted buffer.
    auto* presenter = static_cast<FrameWaiter*>(self);
    presenter->m_inFrame = false;
    presenter->m_noFrames = false;
    ++presenter->m_frames;
}

void FrameWaiter::Watch(GdkFrameClock* clock)
{
    if (clock == m_clock)
        return;
    Unwatch();
    m_clock = clock;
    // The clock belongs to the top-level window and may go before the button does.
    g_object_add_weak_pointer(G_OBJECT(m_clock), reinterpret_cast<gpointer*>(&m_clock));
    m_beforePaint = g_signal_connect(m_clock, "before-paint", G_CALLBACK(OnBeforePaint), this);
    m_afterPaint = g_signal_connect(m_clock, "after-paint", G_CALLBACK(OnAfterPaint), this);
    m_inFrame = false;
}

void FrameWaiter::Unwatch()
{
    if (!m_clock)
        return;
    g_signal_handler_disconnect(m_clock, m_beforePaint);
    g_signal_handler_disconnect(m_clock, m_afterPaint);
    g_object_remove_weak_pointer(G_OBJECT(m_clock), reinterpret_cast<gpointer*>(&m_clock));
    m_clock = nullptr;
}

bool FrameWaiter::Show(wxWindow& window)
{
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window.GetHandle());
    if (!clock)
        return false;
    Watch(clock);
    // Inside a layout or another wait the frame cannot run from here; the invalidation is
    // picked up by the frame already under way or the next one.
    if (m_waiting || m_inFrame || m_noFrames)
        return false;
    return Wait(kFrameTimeoutMs);
}

bool FrameWaiter::ShowWithin(wxWindow& window, unsigned ms)
{
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window.GetHandle());
    if (!clock || ms == 0)
        return false;
    Watch(clock);
    if (m_waiting || m_inFrame || m_noFrames)
        return false;
    return Wait(std::min(ms, kFrameTimeoutMs), false);
}

bool FrameWaiter::ShowLate(unsigned ms)
{
    if (!m_noFrames || !m_clock || m_waiting)
        return false;
    return Wait(ms);
}

bool FrameWaiter::Wait(unsigned limitMs, bool judge)
{
    m_waiting = true;
    const unsigned long framesBefore = m_frames;
    bool timedOut = false;
    const guint timer = g_timeout_add(limitMs, TimedOut, &timedOut);
    std::vector<GdkEvent*> held;
    gdk_event_handler_set(HoldAllButPaints, &held, nullptr);
    wxTheApp->SuspendProcessingOfPendingEvents();
    g_main_context_acquire(nullptr);
    FrameTurn turn(m_displayFd);
    while (m_frames == framesBefore && !timedOut)
        turn();
    g_main_context_release(nullptr);
    wxTheApp->ResumeProcessingOfPendingEvents();
    if (!timedOut)
        g_source_remove(timer);

    // What GDK has queued but not handed out is newer than what was held: take it too, so
    // that all of it goes back in the order it came.
    GdkDisplay* display = gdk_display_get_default();
    while (GdkEvent* event = gdk_display_get_event(display))
        held.push_back(event);
    gdk_event_handler_set(HandOut, nullptr, nullptr);
    for (GdkEvent* event : held)
    {
        gdk_display_put_event(display, event);
        gdk_event_free(event);
    }
    gdk_display_flush(display);
    // A frame that came as the limit ran out counts too.
    const bool shown = m_frames != framesBefore;
    if (judge)
        m_noFrames = !shown;
    m_waiting = false;
    return shown;
}
