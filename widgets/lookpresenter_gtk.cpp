// The choice of a presenter under the toolkit's GTK: by the display it opened.
#include "widgets/lookpresenter.h"

#include "widgets/clientdcpresenter.h"
#include "widgets/waylandlookpresenter.h"
#include "widgets/x11lookpresenter.h"

std::unique_ptr<LookPresenter> LookPresenter::ForDisplay()
{
    if (WaylandLookPresenter::Applies())
        return std::make_unique<WaylandLookPresenter>();
    if (X11LookPresenter::Applies())
        return std::make_unique<X11LookPresenter>();
    return std::make_unique<ClientDcPresenter>();
}
