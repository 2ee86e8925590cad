// Showing a window's looks on an X11 display with one request each.
//
// Drawing a bitmap through a client DC converts and uploads its pixels on every switch
// and makes the X server composite them; a copy from a pixmap that the server already
// holds is a single small request, and both the client's time and the server's count:
// the switches of a pulse fall inside the on-times of its outputs.
#include "widgets/x11blitter.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#endif
#include <wx/window.h>

X11Blitter::~X11Blitter()
{
    Drop();
#ifdef GDK_WINDOWING_X11
    if (m_gc)
        XFreeGC(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), m_gc);
#endif
}

void X11Blitter::Drop()
{
    for (Kept& kept : m_kept)
    {
        if (kept.surface)
            cairo_surface_destroy(kept.surface);
        kept = Kept();
    }
}

bool X11Blitter::Show(wxWindow& window, int slot, const wxBitmap& look)
{
#ifdef GDK_WINDOWING_X11
    // The toolkit's child windows live inside their top-level X window (GDK draws them
    // client-side), so the copy goes to that X window at the child's offset in it.
    GdkWindow* native = gtk_widget_get_window(window.GetHandle());
    int x = 0;
    int y = 0;
    while (native && !gdk_window_has_native(native))
    {
        int dx = 0;
        int dy = 0;
        gdk_window_get_position(native, &dx, &dy);
        x += dx;
        y += dy;
        native = gdk_window_get_parent(native);
    }
    // A scaled window's pixels are not the look's: the client DC scales them instead.
    if (!native || gdk_window_get_scale_factor(native) != 1 || slot < 0 || !look.IsOk())
        return false;
    if (static_cast<std::size_t>(slot) >= m_kept.size())
        m_kept.resize(static_cast<std::size_t>(slot) + 1);

    Kept& kept = m_kept[static_cast<std::size_t>(slot)];
    if (!kept.surface || !kept.from.IsSameAs(look))
    {
        if (kept.surface)
            cairo_surface_destroy(kept.surface);
        kept.surface =
            gdk_window_create_similar_surface(native, CAIRO_CONTENT_COLOR, look.GetWidth(), look.GetHeight());
        cairo_t* cr = cairo_create(kept.surface);
        gdk_cairo_set_source_pixbuf(cr, look.GetPixbuf(), 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(kept.surface);
        kept.from = look;
    }
    if (cairo_surface_get_type(kept.surface) != CAIRO_SURFACE_TYPE_XLIB)
        return false;
    Display* display = GDK_WINDOW_XDISPLAY(native);
    const Window target = GDK_WINDOW_XID(native);
    if (!m_gc)
    {
        // A copy from a pixmap that is whole never needs exposures; asking for none keeps
        // NoExpose events from coming back for every switch.
        XGCValues values;
        values.graphics_exposures = False;
        m_gc = XCreateGC(display, target, GCGraphicsExposures, &values);
    }
    XCopyArea(display, cairo_xlib_surface_get_drawable(kept.surface), target, m_gc, 0, 0, look.GetWidth(),
              look.GetHeight(), x, y);
    return true;
#else
    (void)window;
    (void)slot;
    (void)look;
    return false;
#endif
}
