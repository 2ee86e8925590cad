// What the benchmarks share.
#include "bench/benchkit.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/init.h>
#include <wx/socket.h>

#include "app/app.h"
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

std::int64_t ReadClock(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

const std::int64_t g_epochNs = ReadClock(CLOCK_MONOTONIC);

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
std::int64_t NowNs()
{
    return ReadClock(CLOCK_MONOTONIC);
}

std::int64_t ProcessCpuNs()
{
    return ReadClock(CLOCK_PROCESS_CPUTIME_ID);
}

std::int64_t ThreadCpuNs()
{
    return ReadClock(CLOCK_THREAD_CPUTIME_ID);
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

Client::~Client()
{
    Close();
}

bool Client::Connect(unsigned short port)
{
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        Close();
        return false;
    }
    return true;
}

bool Client::Send(const char* bytes, std::size_t len)
{
    while (len > 0)
    {
        const ssize_t n = ::send(m_fd, bytes, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

void Client::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::uint32_t StampNow()
{
    // Milliseconds since the process started: eight digits last 27 hours.
    return static_cast<std::uint32_t>(((NowNs() - g_epochNs) / 1000000 + 1) % 100000000);
}

std::string MakeFrame(int ra, int de)
{
    char frame[32];
    std::snprintf(frame, sizeof frame, "M%08uR%05dD%05d", StampNow(), ra, de);
    return std::string(frame, 21);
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
    // The display system the program would take, so that the figures are the program's.
    wxOrvalisApp::ChooseDisplayBackend();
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

void Say(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fflush(stderr);
}
} // namespace bench
