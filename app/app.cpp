// The application object.
#include "app/app.h"

#include <gdk/gdk.h>
#include <wx/image.h>

#include "app/dialog.h"

// Drawing through a client DC reaches the screen on X11, but not on Wayland, where every
// look has to wait for a frame of the compositor's. So X11 wherever an X display is
// reachable (an X11 session, or Xwayland in a Wayland session), Wayland only when there is
// nothing else. A GDK_BACKEND set by the user still picks among these: it is the toolkit's
// documented way to choose, and the button shows its looks on either.
void wxOrvalisApp::ChooseDisplayBackend()
{
    gdk_set_allowed_backends("x11,*");
}

bool wxOrvalisApp::OnInit()
{
    // The base OnInit is not called on purpose: the program takes no command line.
    wxInitAllImageHandlers();
    wxOrvalisDialog dialog(nullptr, wxID_ANY);
    SetTopWindow(&dialog);
    dialog.ShowModal();
    // The modal loop was the program's only event loop; returning false skips the main
    // loop and makes wxEntry return -1.
    return false;
}
