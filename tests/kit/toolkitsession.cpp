// The toolkit started once for a test or benchmark program.
#include "tests/kit/toolkitsession.h"

#include <cstdio>

#include <wx/app.h>
#include <wx/init.h>

#include "app/app.h"

namespace
{
/// Starts nothing of its own: the tests and benchmarks build the windows they need.
class KitApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};
} // namespace

wxIMPLEMENT_APP_NO_MAIN(KitApp);

ToolkitSession::ToolkitSession(int& argc, char** argv, wxAssertHandler_t onAssert)
{
    // The program's own start-up: its display system, also when started from a Wayland
    // desktop whose WAYLAND_DISPLAY xvfb-run passes on, and its sleeps, so that the
    // figures and looks are the program's.
    wxOrvalisApp::PrepareProcess();
    if (!wxEntryStart(argc, argv))
    {
        std::fprintf(stderr, "cannot start the toolkit: is DISPLAY set (run under xvfb-run)?\n");
        return;
    }
    m_ok = wxTheApp->CallOnInit();
    if (!m_ok)
    {
        wxEntryCleanup();
        return;
    }
    wxSetAssertHandler(onAssert);
}

ToolkitSession::~ToolkitSession()
{
    if (!m_ok)
        return;
    wxTheApp->OnExit();
    wxEntryCleanup();
}
