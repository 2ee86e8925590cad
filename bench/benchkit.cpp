// What the benchmarks share.
#include "bench/benchkit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <future>
#include <thread>

#include <time.h>
#include <unistd.h>

#include <wx/app.h>

#include "app/dialog.h"
#include "server/frame.h"
#include "server/kestrin.h"
#include "tests/kit/toolkitsession.h"
#include "widgets/pushbutton.h"

namespace
{
void ReportAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    std::fprintf(stderr, "toolkit assert %s:%d in %s: %s %s\n", static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
                 static_cast<const char*>(msg.utf8_str()));
}

std::int64_t ReadClock(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Filled before the dialog exists and never reallocated, so that the GUI thread writes
// while the controller reads, and touched up front so that it adds nothing to the RSS
// figures as it fills.
std::vector<bench::Shown> g_shown;
std::atomic<std::size_t> g_shownCount{0};

void OnShown(const wxPushButton& button)
{
    const std::size_t i = g_shownCount.load(std::memory_order_relaxed);
    if (i >= g_shown.size())
        return;
    g_shown[i] = bench::Shown{bench::NowNs(), button.GetId(), button.GetState()};
    g_shownCount.store(i + 1, std::memory_order_release);
}
} // namespace

// The kit's failures go to stderr; the benchmark that met one stops on the result it got.
void ReportFailure(const char* file, int line, const std::string& message)
{
    std::fprintf(stderr, "%s:%d: %s\n", file, line, message.c_str());
}

namespace bench
{
std::int64_t NowNs()
{
    return ReadClock(CLOCK_MONOTONIC);
}

std::int64_t ProcessCpuNs()
{
    return ReadClock(CLOCK_PROCESS_CPUTIME_ID);
}

long RssBytes()
{
    long size = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

double TimedSleepMs(int ms)
{
    timespec span{ms / 1000, (ms % 1000) * 1000000L};
    const std::int64_t t0 = NowNs();
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &span, &span) == EINTR)
    {
    }
    return (NowNs() - t0) / 1e6;
}

void SleepUs(long us)
{
    timespec span{us / 1000000, (us % 1000000) * 1000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &span, &span) == EINTR)
    {
    }
}

Summary Summarise(std::vector<double> values)
{
    Summary s;
    s.n = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    // Nearest rank: with fewer than 100 samples the 99th percentile is the maximum.
    const std::size_t rank = static_cast<std::size_t>(std::ceil(0.99 * n));
    s.p99 = values[std::max<std::size_t>(rank, 1) - 1];
    s.max = values.back();
    s.min = values.front();
    double sum = 0;
    for (double v : values)
        sum += v;
    s.mean = sum / n;
    return s;
}

void Json::Key(const std::string& key)
{
    if (!m_first.empty())
    {
        if (!m_first.back())
            m_text += ",";
        m_first.back() = false;
    }
    if (!key.empty())
        m_text += "\"" + key + "\":";
}

Json& Json::Begin(const std::string& key)
{
    Key(key);
    m_text += "{";
    m_first.push_back(true);
    return *this;
}

Json& Json::End()
{
    m_text += "}";
    m_first.pop_back();
    return *this;
}

Json& Json::Num(const std::string& key, double value)
{
    Key(key);
    char text[64];
    if (std::isfinite(value))
        std::snprintf(text, sizeof text, "%.6g", value);
    else
        std::snprintf(text, sizeof text, "null");
    m_text += text;
    return *this;
}

Json& Json::Int(const std::string& key, long long value)
{
    Key(key);
    m_text += std::to_string(value);
    return *this;
}

Json& Json::Str(const std::string& key, const std::string& value)
{
    Key(key);
    m_text += "\"" + value + "\"";
    return *this;
}

Json& Json::Stats(const std::string& key, const Summary& s)
{
    Begin(key);
    Int("n", static_cast<long long>(s.n));
    Num("median", s.median);
    Num("p99", s.p99);
    Num("max", s.max);
    Num("min", s.min);
    Num("mean", s.mean);
    return End();
}

bool Json::WriteTo(const std::string& path) const
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::fputs(m_text.c_str(), f);
    std::fputc('\n', f);
    return std::fclose(f) == 0;
}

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
    ShownLog::Install(1 << 16);

    Host host;
    int result = 0;
    host.m_dialog = new wxOrvalisDialog(nullptr, wxID_ANY);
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
        host.m_inputs = nullptr;
    }
    host.m_dialog->Destroy();
    // Let the toolkit delete the dialog and the sockets it leaves for idle time.
    for (int i = 0; i < 20; ++i)
        wxTheApp->ProcessIdle();
    wxPushButton::SetShownHook(nullptr);
    return result;
}

void Say(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fflush(stderr);
}
} // namespace bench
