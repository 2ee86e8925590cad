// Looks drawn through a client DC and pushed out with an update: the toolkit's own way,
// for displays that have no better one here.
#ifndef WXORVALIS_WIDGETS_CLIENTDCPRESENTER_H
#define WXORVALIS_WIDGETS_CLIENTDCPRESENTER_H

#include "widgets/lookpresenter.h"

/// Shows looks by drawing on the window and updating it.
class ClientDcPresenter : public LookPresenter
{
protected:
    void Draw(wxWindow& window, int index, const wxBitmap& look) override;
    bool Finish(const std::vector<wxWindow*>& drawn) override;
};

#endif // WXORVALIS_WIDGETS_CLIENTDCPRESENTER_H
