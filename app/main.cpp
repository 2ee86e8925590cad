// The entry point, kept apart so that the tests link everything else with their own app.
#include <cstdlib>

#include <wx/app.h>
#include <wx/debug.h>
#include <wx/msgout.h>
#include <wx/sysopt.h>

#include "app/app.h"

wxIMPLEMENT_APP_NO_MAIN(wxOrvalisApp);

namespace
{
#ifdef NDEBUG
// The toolkit keeps its checks in every build, and a failed one shows its own box, whose
// modal loop runs the program's events: a second failure while it shows (the same cause,
// met again) ends the program on a breakpoint trap. A user can do nothing with either, so
// a build for users writes the check where a developer looks (the debugger's output on
// Windows, stderr elsewhere) and goes on. The toolkit's own switch to end at a failed
// check (wx_exit_on_assert=1 in the environment) still ends it, for the tests.
void RecordToolkitAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg)
{
    wxMessageOutputDebug().Printf("%s(%d): assert \"%s\" failed in %s(): %s\n", file, line, cond, func, msg);
    if (wxSystemOptions::GetOptionInt("exit-on-assert"))
        std::abort();
}
#endif
} // namespace

int main(int argc, char** argv)
{
#ifdef NDEBUG
    wxSetAssertHandler(RecordToolkitAssert);
#endif
    wxOrvalisApp::PrepareProcess();
    return wxEntry(argc, argv);
}
