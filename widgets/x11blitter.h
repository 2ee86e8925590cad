// Showing a window's looks on an X11 display with one request each: the looks are kept as
// pixmaps on the X server, and a switch copies one of them to the window.
#ifndef WXORVALIS_WIDGETS_X11BLITTER_H
#define WXORVALIS_WIDGETS_X11BLITTER_H

#include <vector>

#include <wx/bitmap.h>

class wxWindow;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _XGC* GC;

/// Copies a window's looks to the screen from server-side copies made the first time each is shown.
class X11Blitter
{
public:
    X11Blitter() = default;
    ~X11Blitter();
    X11Blitter(const X11Blitter&) = delete;
    X11Blitter& operator=(const X11Blitter&) = delete;

    // Queues the drawing of `look` on `window`; the server's copy of the slot (0 or more)
    // is made again whenever `look` is another bitmap than the one it was made from. False
    // when the window cannot be drawn this way (a scaled display): the caller draws it then.
    bool Show(wxWindow& window, int slot, const wxBitmap& look);
    // Forgets every server-side copy.
    void Drop();

private:
    struct Kept
    {
        wxBitmap from;
        cairo_surface_t* surface = nullptr;
    };
    std::vector<Kept> m_kept;
    GC m_gc = nullptr;
};

#endif // WXORVALIS_WIDGETS_X11BLITTER_H
