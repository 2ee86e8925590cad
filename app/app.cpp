// The application object.
#include "app/app.h"

#include <wx/image.h>
#include <wx/log.h>

#include "app/dialog.h"

bool wxOrvalisApp::OnInit()
{
    // The base OnInit is not called on purpose: the program takes no command line.
    wxInitAllImageHandlers();
    // Errors logged while the dialog is built go to stderr and the debugger's output: the
    // toolkit's box for them needs the window system that the dialog may find missing.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxOrvalisDialog dialog(nullptr, wxID_ANY);
    // With no window system to make windows in (under Wine, a desktop process that could
    // not reach its X display or was not up in time) there is no dialog to run, and a
    // modal loop without its window would never end.
    if (!dialog.GetHandle())
        return false;
    // From here on the toolkit's own target, made again on demand, shows them in its box.
    delete wxLog::SetActiveTarget(nullptr);
    SetTopWindow(&dialog);
    dialog.ShowModal();
    // The modal loop was the program's only event loop; returning false skips the main
    // loop and makes wxEntry return -1.
    return false;
}
