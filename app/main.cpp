// The entry point, kept apart so that the tests link everything else with their own app.
#include "app/app.h"

wxIMPLEMENT_APP(wxOrvalisApp);
