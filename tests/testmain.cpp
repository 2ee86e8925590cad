// The GUI test program: starts the toolkit once on the display, turns toolkit asserts
// into test failures instead of modal boxes, and runs the tests inside one event loop.
#include <gtest/gtest.h>
#include <wx/evtloop.h>

#include "tests/kit/toolkitassert.h"
#include "tests/kit/toolkitsession.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery at build time) needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    ToolkitSession toolkit(argc, argv, ReportToolkitAssert);
    if (!toolkit.IsOk())
        return 2;
    wxEventLoop loop;
    wxEventLoopActivator active(&loop);
    return RUN_ALL_TESTS();
}
