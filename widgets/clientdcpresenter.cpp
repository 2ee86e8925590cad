// Showing looks through a client DC.
#include "widgets/clientdcpresenter.h"

#include "widgets/pushbutton.h"

void ClientDcPresenter::Draw(wxPushButton& button)
{
    DrawThroughClientDc(button);
}

bool ClientDcPresenter::Finish(const std::vector<wxPushButton*>& drawn)
{
    for (wxPushButton* button : drawn)
        button->Update();
    return true;
}
