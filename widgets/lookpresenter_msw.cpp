// The choice of a presenter on Windows, which has one display system.
#include "widgets/lookpresenter.h"

#include "widgets/mswlookpresenter.h"

std::unique_ptr<LookPresenter> LookPresenter::ForDisplay()
{
    return std::make_unique<MswLookPresenter>();
}
