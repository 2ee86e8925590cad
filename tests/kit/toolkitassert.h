// The toolkit's failed asserts as the kit's failures, rather than a modal box that would
// hang a run with no one to answer it.
#ifndef WXORVALIS_TESTS_KIT_TOOLKITASSERT_H
#define WXORVALIS_TESTS_KIT_TOOLKITASSERT_H

#include <wx/string.h>

// A wxAssertHandler_t.
void ReportToolkitAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg);

#endif // WXORVALIS_TESTS_KIT_TOOLKITASSERT_H
