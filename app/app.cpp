// The application object.
#include "app/app.h"

#include <wx/image.h>

#include "app/dialog.h"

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
