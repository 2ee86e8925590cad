// What the in-process benchmarks share.
#include "bench/benchkit.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include <wx/app.h>

#include "app/dialog.h"
#include "server/frame.h"
#include "server/kestrin.h"
#include "tests/kit/toolkitsession.h"
#include "widgets/lookpresenter.h"
#include "widgets/pushbutton.h"

namespace
{
void ReportAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    std::fprintf(stderr, "toolkit assert %s:%d in %s: %s %s\n", static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
                 static_cast<const char*>(msg.utf8_str()));
}

// Filled before the dialog exists and never reallocated, so that the GUI thread writes
// while the controller reads, and touched up front so that it adds nothing to the RSS
// figures as it fills.
std::vector<bench::Shown> g_shown;
std::atomic<std::size_t> g_shownCount{0};

// Only the pad's buttons are shown through the presenter.
void OnShown(const wxWindow& window)
{
    const auto& button = static_cast<const wxPushButton&>(window);
    const std::size_t i = g_shownCount.load(std::memory_order_relaxed);
    if (i >= g_shown.size())
        return;
    g_shown[i] = bench::Shown{bench::NowNs(), button.GetId(), button.GetState()};
    g_shownCount.store(i + 1, std::memory_order_release);
}
} // namespace

namespace bench
{
void ShownLog::Install(LookPresenter& presenter, std::size_t capacity)
{
    g_shown.assign(capacity, Shown{0, 0, 0});
    g_shownCount.store(0);
    presenter.SetShownHook(&OnShown);
}

std::size_t ShownLog::Count()
{
    return g_shownCount.load(std::memory_order_acquire);
}

const Shown& ShownLog::At(std::size_t i)
{
    return g_shown[i];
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

bool Host::ConnectClient(TestClient& client)
{
    int before = 0;
    OnGui([&] { before = m_dialog->GetNumClients(); });
    if (!client.Connect())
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
    ToolkitSession toolkit(argc, argv, ReportAssert);
    if (!toolkit.IsOk())
        return 2;

    Host host;
    int result = 0;
    host.m_dialog = new wxOrvalisDialog(nullptr, wxID_ANY);
    ShownLog::Install(host.m_dialog->GetPresenter(), 1 << 16);
    if (!host.m_dialog->GetServer()->IsOk())
    {
        std::fprintf(stderr, "the guide port %u is taken: run the benchmarks through scripts/bench.sh\n",
                     Frame::kGuidePort);
        result = 3;
    }
    else
    {
        InputTimer inputs(host.m_dialog, 1 << 20);
        host.m_inputs = &inputs;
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
                    host.m_dialog->SetRaPlus(false);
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
        host.m_inputs = nullptr;
    }
    host.m_dialog->Destroy();
    // Let the toolkit delete the dialog and the sockets it leaves for idle time.
    for (int i = 0; i < 20; ++i)
        wxTheApp->ProcessIdle();
    return result;
}

} // namespace bench
