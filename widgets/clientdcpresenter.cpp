// Showing looks through a client DC.
#include "widgets/clientdcpresenter.h"

#include <wx/window.h>

void ClientDcPresenter::Draw(wxWindow& window, int /*index*/, const wxBitmap& look)
{
    DrawThroughClientDc(window, look);
}

bool ClientDcPresenter::Finish(const std::vector<wxWindow*>& drawn)
{
    for (wxWindow* window : drawn)
        window->Update();
    return true;
}
