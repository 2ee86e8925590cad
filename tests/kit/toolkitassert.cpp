// The toolkit's failed asserts as the kit's failures.
#include "tests/kit/toolkitassert.h"

#include "tests/kit/failure.h"

void ReportToolkitAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg)
{
    ReportFailure(file.utf8_str(), line, "toolkit assert in " + func.utf8_string() + ": " + cond.utf8_string() + " " +
                                             msg.utf8_string());
}
