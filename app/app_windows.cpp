// The start-up on Windows.
#include "app/app.h"

#include "server/socketsystem.h"
#include "widgets/mswlookpresenter.h"

// Windows has one display system, and its sleeps are timed by the pulse's own timer;
// what it needs before the first window is the presenter's and the listener's.
void wxOrvalisApp::PrepareProcess()
{
    SocketSystem::Prepare();
    MswLookPresenter::Prepare();
}
