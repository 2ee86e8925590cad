// The test program of the server's core: the toolkit's base started once, with no
// display, toolkit asserts as test failures, and the tests run inside one console event
// loop that delivers the socket events, as the headless server's does.
#include <memory>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "tests/kit/toolkitassert.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk())
        return 2;
    wxSetAssertHandler(ReportToolkitAssert);
    std::unique_ptr<wxEventLoopBase> loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    wxEventLoopActivator active(loop.get());
    return RUN_ALL_TESTS();
}
