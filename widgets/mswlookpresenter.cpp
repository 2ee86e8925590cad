// Getting a button's new look onto a Windows screen before a pulse's sleep.
#include "widgets/mswlookpresenter.h"

#include <windows.h>


void MswLookPresenter::Prepare()
{
    // The system counts a window's thread as hung when it has not looked at its message
    // queue for about 5 s, and then shows a ghost in its place: a picture of the last
    // look, faded, which no later drawing changes until the thread is back in its loop.
    // A pulse may sleep far longer; the window's real surface must stay on the screen.
    ::DisableProcessWindowsGhosting();
}

bool MswLookPresenter::Finish(const std::vector<wxWindow*>& /*drawn*/)
{
    // GDI keeps a thread's drawing calls in a batch that goes out only when it fills or
    // is flushed: a blit left there would reach the window after the sleep. Flushed, it
    // is in the window's surface, which the desktop compositor composes on its own
    // refresh, whatever the thread does next.
    ::GdiFlush();
    // Wine's display driver hands a window's drawing to its X server when the thread
    // looks at its queue and finds it empty (the flush alone is not enough there), and a
    // pulse comes with messages queued (the log's repaint, socket notifications). So the
    // peek asks only for a thread message of a number nothing posts: it finds none, takes
    // nothing out and dispatches nothing posted; only messages sent from other threads
    // run, as in any wait for input.
    constexpr UINT kNothingPostsThis = WM_APP + 0x3FFF;
    MSG message;
    ::PeekMessageW(&message, reinterpret_cast<HWND>(-1), kNothingPostsThis, kNothingPostsThis, PM_NOREMOVE);
    return true;
}
