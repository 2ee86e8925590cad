// The application object: runs the one modal dialog and ends the program when it closes.
#ifndef WXORVALIS_APP_APP_H
#define WXORVALIS_APP_APP_H

#include <wx/app.h>

/// Builds the main dialog, runs it modally and exits with status -1 when it is closed.
class wxOrvalisApp : public wxApp
{
public:
    // Must run before the toolkit starts, on the thread that runs it: it decides which
    // display system the toolkit opens and how closely that thread's sleeps end on time.
    static void PrepareProcess();

    bool OnInit() override;
};

#endif // WXORVALIS_APP_APP_H
