// The GUI test program: starts the toolkit once on the display, turns toolkit asserts
// into test failures instead of modal boxes, and runs the tests inside one event loop.
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "app/app.h"

namespace
{
/// Starts nothing of its own: each test builds the windows it needs.
class TestApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line) << "toolkit assert in " << func << ": " << cond << " " << msg;
}
} // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery at build time) needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    // As the program does: on X11 (the test's Xvfb) also when started from a Wayland
    // desktop, whose WAYLAND_DISPLAY xvfb-run passes on.
    wxOrvalisApp::ChooseDisplayBackend();
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
    {
        std::fprintf(stderr, "cannot start the toolkit: is DISPLAY set (run under xvfb-run)?\n");
        return 2;
    }
    wxSetAssertHandler(FailOnAssert);
    int result = 0;
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
