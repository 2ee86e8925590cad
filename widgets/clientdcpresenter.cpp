// Showing looks through a client DC.
#include "widgets/clientdcpresenter.h"

#include <wx/dcclient.h>

#include "widgets/pushbutton.h"

void ClientDcPresenter::Draw(wxPushButton& button)
{
    wxClientDC dc(&button);
    dc.DrawBitmap(button.GetBuffer(), 0, 0, false);
}

bool ClientDcPresenter::Finish(const std::vector<wxPushButton*>& drawn)
{
    for (wxPushButton* button : drawn)
        button->Update();
    return true;
}
