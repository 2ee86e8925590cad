// The label's font on Windows, where the toolkit counts in physical pixels. A DC sizes
// each font selected into it for its own PPI, and a memory DC's PPI is not its window's
// screen's (96 in one, 192 on the other at 200 %): the font is selected, its size read
// back, and scaled by what is missing.
#include "widgets/labelfont.h"

#include <wx/dc.h>
#include <wx/math.h>
#include <wx/window.h>

void SelectLabelFont(wxDC& dc, const wxFont& font, const wxWindow& window)
{
    constexpr double kPointsPerInch = 72.0;
    const int wanted = wxRound(font.GetFractionalPointSize() * window.GetDPI().GetHeight() / kPointsPerInch);
    dc.SetFont(font);
    const int got = dc.GetFont().GetPixelSize().GetHeight();
    if (got > 0 && got != wanted)
        dc.SetFont(font.Scaled(static_cast<float>(wanted) / got));
}
