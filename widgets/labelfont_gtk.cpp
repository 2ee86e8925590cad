// The label's font under GTK, which scales a window's whole drawing for its screen.
#include "widgets/labelfont.h"

#include <wx/dc.h>

void SelectLabelFont(wxDC& dc, const wxFont& font, const wxWindow& /*window*/)
{
    dc.SetFont(font);
}
