// The application object: runs the one modal dialog and ends the program when it closes.
#ifndef WXORVALIS_APP_APP_H
#define WXORVALIS_APP_APP_H

#include <wx/app.h>

/// Builds the main dialog, runs it modally and exits with status -1 when it is closed.
class wxOrvalisApp : public wxApp
{
public:
    // Must run before the toolkit starts: it decides which display system the toolkit opens.
    static void ChooseDisplayBackend();

    bool OnInit() override;
};

#endif // WXORVALIS_APP_APP_H
