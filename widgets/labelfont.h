// The label's font, selected into a DC at the size for its window's screen density.
#ifndef WXORVALIS_WIDGETS_LABELFONT_H
#define WXORVALIS_WIDGETS_LABELFONT_H

class wxDC;
class wxFont;
class wxWindow;

// Selects a font given in points into a DC that draws for the window (its client DC or
// a memory DC of its looks) so that text comes out as large as on the window's screen.
void SelectLabelFont(wxDC& dc, const wxFont& font, const wxWindow& window);

#endif // WXORVALIS_WIDGETS_LABELFONT_H
