// The start-up on Linux, under the toolkit's GTK.
#include "app/app.h"

#include <sys/prctl.h>

#include <gdk/gdk.h>

// Drawing through a client DC reaches the screen on X11, but not on Wayland, where every
// look has to wait for a frame of the compositor's. So X11 wherever an X display is
// reachable (an X11 session, or Xwayland in a Wayland session), Wayland only when there is
// nothing else. A GDK_BACKEND set by the user still picks among these: it is the toolkit's
// documented way to choose, and the button shows its looks on either.
//
// The kernel may end a sleep as much as the thread's timer slack late (50 us by default)
// to batch wake-ups; a pulse is timed by its sleeps alone, so the only thread asks for its
// sleeps to end on time.
void wxOrvalisApp::PrepareProcess()
{
    gdk_set_allowed_backends("x11,*");
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}
