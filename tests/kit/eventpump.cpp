// Waiting on the toolkit's active event loop.
#include "tests/kit/eventpump.h"

#include <string>

#include <wx/app.h>
#include <wx/evtloop.h>

#include "tests/kit/failure.h"

namespace
{
void PumpOnce()
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    loop->DispatchTimeout(2);
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    loop->ProcessIdle();
}
} // namespace

bool WaitFor(const char* what, const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ReportFailure(__FILE__, __LINE__, std::string("Timed out waiting for ") + what);
            return false;
        }
        PumpOnce();
    }
    return true;
}

void PumpFor(std::chrono::milliseconds span)
{
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end)
        PumpOnce();
}
