// Looks on Windows: drawn through a client DC, then handed to the system before the only
// thread sleeps through a pulse.
#ifndef WXORVALIS_WIDGETS_MSWLOOKPRESENTER_H
#define WXORVALIS_WIDGETS_MSWLOOKPRESENTER_H

#include "widgets/clientdcpresenter.h"

/// Shows looks on Windows, drawn through a client DC, with one GDI flush a moment.
class MswLookPresenter : public ClientDcPresenter
{
public:
    // Once, before the first window: a pulse longer than the system's hang timeout must
    // not swap the window for its frozen "not responding" ghost.
    static void Prepare();

protected:
    // Dispatches nothing: the pulse's clicks and socket messages stay queued for the loop.
    bool Finish(const std::vector<wxWindow*>& drawn) override;
};

#endif // WXORVALIS_WIDGETS_MSWLOOKPRESENTER_H
