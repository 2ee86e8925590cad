// The toolkit started once for a test or benchmark program.
#ifndef WXORVALIS_TESTS_KIT_TOOLKITSESSION_H
#define WXORVALIS_TESTS_KIT_TOOLKITSESSION_H

#include <wx/debug.h>

/// The toolkit on the display with an application object that builds no window, and asserts sent to `onAssert` rather than to a modal box; cleaned up when it ends.
class ToolkitSession
{
public:
    // Says on stderr when the toolkit cannot start (most often: no display).
    ToolkitSession(int& argc, char** argv, wxAssertHandler_t onAssert);
    ~ToolkitSession();
    ToolkitSession(const ToolkitSession&) = delete;
    ToolkitSession& operator=(const ToolkitSession&) = delete;

    bool IsOk() const { return m_ok; }

private:
    bool m_ok = false;
};

#endif // WXORVALIS_TESTS_KIT_TOOLKITSESSION_H
