// Getting a button's new look, drawn through a client DC, onto a Windows screen before
// the only thread goes to sleep through a pulse.
#ifndef WXORVALIS_WIDGETS_MSWPRESENTER_H
#define WXORVALIS_WIDGETS_MSWPRESENTER_H

/// Hands the looks drawn so far on the GUI thread to the system before a sleep.
class wxMswPresenter
{
public:
    // Once, before the first window: a pulse longer than the system's hang timeout must
    // not swap the window for its frozen "not responding" ghost.
    static void Prepare();
    // After the drawing, before the sleep. Dispatches nothing: the pulse's clicks and
    // socket messages stay queued for the loop.
    static void Show();
};

#endif // WXORVALIS_WIDGETS_MSWPRESENTER_H
