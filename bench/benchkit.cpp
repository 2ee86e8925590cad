// What the in-process benchmarks share.
#include "bench/benchkit.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>


#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/init.h>
#include <wx/socket.h>

#include "app/dialog.h"
#include "server/frame.h"
#include "server/kestrin.h"
#include "widgets/pushbutton.h"

namespace
{
/// Starts nothing of its own: the host builds the dialog.
class BenchApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

void ReportAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    std::fprintf(stderr, "toolkit assert %s:%d in %s: %s %s\n", static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
                 static_cast<const char*>(msg.utf8_str()));
}

// Filled before the dialog exists and never reallocated, so that the GUI thread writes
// while the controller reads, and touched up front so that they add nothing to the RSS
// figures as they fill.
std::vector<bench::Shown> g_shown;
std::atomic<std::size_t> g_shownCount{0};
std::vector<bench::InputCall> g_calls;
std::atomic<std::size_t> g_callCount{0};
std::mutex g_callMutex;
std::condition_variable g_callDone;

wxOrvalisDialog* g_dialog = nullptr;

void OnShown(const wxPushButton& button)
{
    const std::size_t i = g_shownCount.load(std::memory_order_relaxed);
    if (i >= g_shown.size())
        return;
    g_shown[i] = bench::Shown{bench::NowNs(), button.GetId(), button.GetState()};
    g_shownCount.store(i + 1, std::memory_order_release);
}

class InputFilter : public wxEventFilter
{
public:
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() != wxEVT_SOCKET || !g_dialog)
            return Event_Skip;
        if (static_cast<wxSocketEvent&>(event).GetSocketEvent() != wxSOCKET_INPUT)
            return Event_Skip;
        const std::int64_t cpu0 = bench::ThreadCpuNs();
        const std::int64_t t0 = bench::NowNs();
        // The event is marked as seen by the filters already, so this runs the dialog's
        // handler exactly as the toolkit would have, without coming back here.
        static_cast<wxEvtHandler*>(g_dialog)->ProcessEvent(event);
        const std::int64_t t1 = bench::NowNs();
        const std::int64_t cpu1 = bench::ThreadCpuNs();
        const std::size_t i = g_callCount.load(std::memory_order_relaxed);
        if (i < g_calls.size())
        {
            g_calls[i] = bench::InputCall{t0, t1, cpu1 - cpu0};
            {
                std::lock_guard<std::mutex> lock(g_callMutex);
                g_callCount.store(i + 1, std::memory_order_release);
            }
            g_callDone.notify_all();
        }
        return Event_Processed;
    }
};

InputFilter g_filter;
} // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

namespace bench
{
void ShownLog::Install(std::size_t capacity)
{
    g_shown.assign(capacity, Shown{0, 0, 0});
    g_shownCount.store(0);
    wxPushButton::SetShownHook(&OnShown);
}

std::size_t ShownLog::Count()
{
    return g_shownCount.load(std::memory_order_acquire);
}

const Shown& ShownLog::At(std::size_t i)
{
    return g_shown[i];
}

void InputTimer::Install(std::size_t capacity)
{
    g_calls.assign(capacity, InputCall{0, 0, 0});
    g_callCount.store(0);
    wxEvtHandler::AddFilter(&g_filter);
}

std::size_t InputTimer::Count()
{
    return g_callCount.load(std::memory_order_acquire);
}

const InputCall& InputTimer::At(std::size_t i)
{
    return g_calls[i];
}

bool InputTimer::WaitForCount(std::size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(g_callMutex);
    return g_callDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [count] { return g_callCount.load(std::memory_order_acquire) >= count; });
}

void Host::OnGui(const std::function<void()>& fn)
{
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    m_dialog->CallAfter([&fn, &done] {
        fn();
        done.set_value();
    });
    ended.wait();
}

bool Host::ConnectClient(Client& client)
{
    int before = 0;
    OnGui([&] { before = m_dialog->GetNumClients(); });
    if (!client.Connect(Frame::kGuidePort))
        return false;
    for (int i = 0; i < 500; ++i)
    {
        int now = 0;
        OnGui([&] { now = m_dialog->GetNumClients(); });
        if (now == before + 1)
            return true;
        SleepUs(10000);
    }
    return false;
}

int Host::Run(char* program, const std::function<int(Host&)>& controller)
{
    // The benchmarks' own arguments are not the toolkit's.
    int argc = 1;
    char* argv[] = {program, nullptr};
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
    {
        std::fprintf(stderr, "cannot start the toolkit: is DISPLAY set (run under xvfb-run)?\n");
        return 2;
    }
    wxSetAssertHandler(ReportAssert);
    ShownLog::Install(1 << 16);
    InputTimer::Install(1 << 20);

    Host host;
    int result = 0;
    {
        host.m_dialog = new wxOrvalisDialog(nullptr, wxID_ANY);
        g_dialog = host.m_dialog;
        if (!host.m_dialog->GetServer()->IsOk())
        {
            std::fprintf(stderr, "the guide port %u is taken: run the benchmarks through scripts/bench.sh\n",
                         Frame::kGuidePort);
            result = 3;
        }
        else
        {
            std::thread driver([&] {
                // The buttons draw each change at once only after their first paint.
                bool ready = false;
                for (int i = 0; i < 500 && !ready; ++i)
                {
                    SleepUs(10000);
                    const std::size_t before = ShownLog::Count();
                    host.OnGui([&] {
                        if (!host.m_dialog->IsShownOnScreen())
                            return;
                        host.m_dialog->SetRaPlus(true);
                        host.m_dialog->StopRa();
                    });
                    ready = ShownLog::Count() >= before + 2;
                }
                if (!ready)
                {
                    std::fprintf(stderr, "the dialog's buttons never showed a change\n");
                    result = 4;
                }
                else
                    result = controller(host);
                host.m_dialog->CallAfter([&host] { host.m_dialog->EndModal(0); });
            });
            host.m_dialog->ShowModal();
            driver.join();
        }
        g_dialog = nullptr;
        host.m_dialog->Destroy();
        // Let the toolkit delete the dialog and the sockets it leaves for idle time.
        for (int i = 0; i < 20; ++i)
            wxTheApp->ProcessIdle();
    }
    wxEvtHandler::RemoveFilter(&g_filter);
    wxPushButton::SetShownHook(nullptr);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}

} // namespace bench
