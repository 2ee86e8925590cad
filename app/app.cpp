// The application object.
#include "app/app.h"

#include <wx/image.h>
#if defined(__WXGTK__)
#include <gdk/gdk.h>
#endif

#include "app/dialog.h"
#if defined(__WXMSW__)
#include "widgets/mswlookpresenter.h"
#endif

// Drawing through a client DC reaches the screen on X11, but not on Wayland, where every
// look has to wait for a frame of the compositor's. So X11 wherever an X display is
// reachable (an X11 session, or Xwayland in a Wayland session), Wayland only when there is
// nothing else. A GDK_BACKEND set by the user still picks among these: it is the toolkit's
// documented way to choose, and the button shows its looks on either.
void wxOrvalisApp::ChooseDisplayBackend()
{
#if defined(__WXGTK__)
    gdk_set_allowed_backends("x11,*");
#elif defined(__WXMSW__)
    // Windows has one display system; what it needs before the first window is the
    // presenter's.
    MswLookPresenter::Prepare();
#endif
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
