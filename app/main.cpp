// The entry point, kept apart so that the tests link everything else with their own app.
#include <wx/app.h>

#include "app/app.h"

wxIMPLEMENT_APP_NO_MAIN(wxOrvalisApp);

int main(int argc, char** argv)
{
    wxOrvalisApp::PrepareProcess();
    return wxEntry(argc, argv);
}
