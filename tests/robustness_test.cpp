// Abuse from loopback clients: floods of frames and of noise, storms of connections,
// clients that vanish in the middle of a pulse, and a client that comes when the process
// has no descriptor left. Bounded in time and bytes; the figures
// they print are what docs/robustness.md quotes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/evtloop.h>

#include "app/dialog.h"
#include "tests/kit/descriptorhog.h"
#include "tests/kit/harness.h"
#include "server/frame.h"
#include "tests/kit/inputtimer.h"
#include "tests/kit/processcpu.h"
#include "widgets/pushbutton.h"

namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const char kFailed[] = "HandleINPUT failed\n";
const char kClosed[] = "Closing socket.\n\n";

long RssKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        long value = 0;
        if (key == "VmRSS:" && status >> value)
            return value;
        status.ignore(1 << 10, '\n');
    }
    return -1;
}

int OpenFds()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd"))
    {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count - 1; // the directory's own
}

double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Process CPU over a second in which the loop only waits for events, as the program's own
// loop does when nothing happens.
double CpuOverAnIdleSecond()
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    const double start = CpuSeconds();
    const auto end = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < end)
    {
        loop->DispatchTimeout(50);
        loop->ProcessIdle();
    }
    return CpuSeconds() - start;
}

int Count(const wxString& text, const wxString& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != wxString::npos; at = text.find(what, at + what.length()))
        ++n;
    return n;
}

/// A client that writes `total` bytes from a thread of its own, as fast as the socket
/// takes them; `refill` makes the next chunk each time one has gone.
class Flooder
{
public:
    using Refill = std::function<void(std::string& chunk)>;
    Flooder(std::size_t total, Refill refill) : m_total(total), m_refill(std::move(refill)) {}
    ~Flooder() { Close(); }
    void Close()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        m_client.Close();
    }

    bool Connect()
    {
        if (!m_client.Connect())
            return false;
        ::fcntl(m_client.Fd(), F_SETFL, ::fcntl(m_client.Fd(), F_GETFL) | O_NONBLOCK);
        return true;
    }
    void Start()
    {
        m_thread = std::thread([this] { Run(); });
    }
    bool Done() const { return m_done; }
    std::size_t Written() const { return m_written; }
    // What this side has not yet seen the server take.
    int Unacknowledged() const
    {
        int queued = 0;
        ::ioctl(m_client.Fd(), SIOCOUTQ, &queued);
        return queued;
    }
    bool Send(const std::string& bytes) { return m_client.Send(bytes); }

private:
    void Run()
    {
        std::string chunk;
        std::size_t at = 0;
        while (m_written < m_total && !m_stop)
        {
            if (at == chunk.size())
            {
                m_refill(chunk);
                at = 0;
            }
            const std::size_t size = std::min(chunk.size() - at, m_total - m_written);

            const ssize_t n = ::send(m_client.Fd(), chunk.data() + at, size, MSG_NOSIGNAL);
            if (n > 0)
            {
                at += n;
                m_written += n;
            }
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            {
                pollfd out{m_client.Fd(), POLLOUT, 0};
                ::poll(&out, 1, 100);
            }
            else
                break;
        }
        m_done = true;
    }

    std::size_t m_total;
    Refill m_refill;
    TestClient m_client{false};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<std::size_t> m_written{0};
};

/// Tells other threads, from the GUI thread's notifications, when RA+ went on and off:
/// they act in the middle of a pulse, while the GUI thread sleeps in it.
class RaPlusWatch : public wxEventFilter
{
public:
    explicit RaPlusWatch(wxOrvalisDialog* dialog) : m_dialog(dialog) { wxEvtHandler::AddFilter(this); }
    ~RaPlusWatch() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_BUTTON && event.GetEventObject() == m_dialog &&
            event.GetId() == wxOrvalisDialog::ID_BUTTON3)
            (static_cast<wxPushButton*>(m_dialog->FindWindow(event.GetId()))->GetValue() ? m_on : m_off) = Clock::now();
        return Event_Skip;
    }
    // Waits, off the GUI thread, until RA+ is on.
    bool AwaitOn() const
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (m_on.load() == Clock::time_point{} && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(1));
        return m_on.load() != Clock::time_point{};
    }
    Clock::time_point Off() const { return m_off; }

private:
    wxOrvalisDialog* m_dialog;
    std::atomic<Clock::time_point> m_on{};
    std::atomic<Clock::time_point> m_off{};
};

/// A dialog whose client input is watched.
class Flood : public DialogTest
{
protected:
    // Floods until the writer is through, then until the server has taken it all in.
    void Pump(Flooder& flooder, InputTimer& watch)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(150);
        while (!flooder.Done() && Clock::now() < deadline)
        {
            PumpFor(milliseconds(20));
            m_peakRss = std::max(m_peakRss, RssKb());
        }
        ASSERT_TRUE(flooder.Done()) << "the flood was not through in time: " << flooder.Written() << " bytes";
        const auto through = Clock::now();
        WaitFor("the server to take in the whole flood",
                [&] { return flooder.Unacknowledged() == 0 && watch.Queued() == 0; }, std::chrono::seconds(30));
        m_drain = std::chrono::duration_cast<milliseconds>(Clock::now() - through);
        m_peakRss = std::max(m_peakRss, RssKb());
    }

    long m_peakRss = 0;
    milliseconds m_drain{};
};
} // namespace

TEST_F(Flood, FiftyMegabytesOfFramesLeaveTheServerResponsive)
{
    // 0/0 frames run no pulse, so the server takes them in as fast as it can.
    const std::size_t frames = 50'000'000 / Frame::kSize + 1;
    Flooder flooder(frames * Frame::kSize, [](std::string& chunk) {
        chunk.clear();
        const std::string frame = MakeFrame(ClientStamp(), 0, 0);
        for (int i = 0; i < 50'000; ++i)
            chunk += frame;
    });
    InputTimer watch(m_dialog);
    const long rssBefore = RssKb();
    ASSERT_TRUE(flooder.Connect());
    WaitFor("the flooder to be accepted", [this] { return m_dialog->GetNumClients() == 1; });
    const wxString accepted = LogText();
    const auto start = Clock::now();
    flooder.Start();
    Pump(flooder, watch);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);

    const wxString since = LogText().Mid(accepted.length());
    const int lines = Count(since, "\n");
    std::printf("flood of %zu bytes in %lld ms (server caught up %lld ms after the writer): %zu input events, "
                "%d log lines, longest input handling %lld ms, RSS %ld -> peak %ld kB\n",
                flooder.Written(), static_cast<long long>(took.count()), static_cast<long long>(m_drain.count()),
                watch.Count(), lines, static_cast<long long>(watch.Longest().count()), rssBefore, m_peakRss);
    EXPECT_GT(Count(since, SerialLine(0, 0)), 0) << "some of the flood ran";
    EXPECT_LE(static_cast<std::size_t>(lines), watch.Count()) << "one line at most per input event";
    EXPECT_LT(watch.Longest(), milliseconds(1000)) << "no single input handling holds the thread that long";
#if !defined(__SANITIZE_ADDRESS__)
    // Had the flood been kept, it would show: the growth must stay well below its size.
    // (AddressSanitizer holds freed memory back on purpose, so there the figure says nothing.)
    EXPECT_LT(m_peakRss - rssBefore, 40 * 1024) << "kB";
#endif

    const auto sent = Clock::now();
    ASSERT_TRUE(flooder.Send(MakeFrame(ClientStamp(), 50, 0)));
    WaitForLogEnd(SerialLine(50, 0), milliseconds(1000));
    std::printf("a normal frame after the flood ran in %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(Clock::now() - sent).count()));
}

TEST_F(Flood, TenMegabytesOfNoiseFailAtMostOncePerInputAndLeaveTheNextClientServed)
{
    // No 'M' anywhere, so that no chance frame can start a pulse of minutes.
    std::mt19937 random(20261222);
    Flooder flooder(10'000'000, [&random](std::string& chunk) {
        chunk.resize(1 << 20);
        for (char& c : chunk)
        {
            c = static_cast<char>(random());
            if (c == Frame::kStampMark)
                c = 'm';
        }
    });
    InputTimer watch(m_dialog);
    ASSERT_TRUE(flooder.Connect());
    WaitFor("the flooder to be accepted", [this] { return m_dialog->GetNumClients() == 1; });
    const wxString accepted = LogText();
    flooder.Start();
    Pump(flooder, watch);
    const wxString since = LogText().Mid(accepted.length());
    std::printf("noise: %zu bytes, %zu input events, %d failures, longest input handling %lld ms\n", flooder.Written(),
                watch.Count(), Count(since, kFailed), static_cast<long long>(watch.Longest().count()));
    EXPECT_LE(static_cast<std::size_t>(Count(since, kFailed)), watch.Count());
    EXPECT_EQ(Count(since, "\n"), Count(since, kFailed)) << "nothing but failures";
    EXPECT_LT(watch.Longest(), milliseconds(1000));
    flooder.Close();
    WaitForLogEnd(kClosed);

    TestClient next(false);
    ConnectClient(next);
    next.Send(MakeFrame(1, 20, 0));
    WaitForLogEnd(SerialLine(20, 0));
}

namespace
{
/// How 500 connection attempts fared, from the attempting side.
struct StormCount
{
    int connected = 0;
    int refused = 0;
    int dropped = 0; // no answer in time: the kernel let the backlog's overflow go unanswered
};

// Connection attempts in batches, non-blocking so that one the kernel leaves unanswered
// costs a bounded wait; most are closed at once, every `keepEvery`-th that got through
// stays open in `kept`.
StormCount AttemptConnections(int attempts, int keepEvery, std::vector<int>& kept)
{
    StormCount count;
    const sockaddr_in address = GuidePortAddress();
    for (int done = 0; done < attempts;)
    {
        std::vector<pollfd> batch;
        for (int i = 0; i < 50 && done < attempts; ++i, ++done)
        {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EINPROGRESS)
                batch.push_back({fd, POLLOUT, 0});
            else
            {
                ++count.refused;
                ::close(fd);
            }
        }
        const auto deadline = Clock::now() + milliseconds(200);
        for (std::size_t settled = 0; settled < batch.size() && Clock::now() < deadline;)
        {
            ::poll(batch.data(), batch.size(), 20);
            settled = std::count_if(batch.begin(), batch.end(), [](const pollfd& p) { return p.revents != 0; });
        }
        for (const pollfd& p : batch)
        {
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (p.revents == 0)
                ++count.dropped;
            else if (error != 0)
                ++count.refused;
            else if (++count.connected % keepEvery == 0)
            {
                kept.push_back(p.fd);
                continue;
            }
            ::close(p.fd);
        }
    }
    return count;
}

std::string PulseLines(const wxString& log)
{
    std::string lines;
    for (const wxString& line : wxSplit(log, '\n'))
        if (line.StartsWith("Ser "))
            lines += line.ToStdString() + "\n";
    return lines;
}
} // namespace

using Storm = DialogTest;

TEST_F(Storm, FiveHundredConnectionAttemptsLeaveTheServedClientAndTheNextOneServed)
{
    const int fdsBefore = OpenFds();
    const double idleBefore = CpuOverAnIdleSecond();
    TestClient served(false);
    ConnectClient(served);
    RaPlusWatch pulse(m_dialog);
    SwitchRecorder recorder(m_dialog);
    served.Send(MakeFrame(ClientStamp(), 600, 0));

    std::vector<int> kept;
    StormCount count;
    std::atomic<bool> stormDone{false};
    std::thread storm([&] {
        if (pulse.AwaitOn())
            count = AttemptConnections(500, 2, kept);
        stormDone = true;
    });
    WaitFor("the storm to pass", [&] { return stormDone.load(); }, std::chrono::seconds(60));
    storm.join();
    // Stamped by the client's clock, as a guiding program does: the storm takes seconds.
    served.Send(MakeFrame(ClientStamp(), 0, 100));
    WaitFor("the served client's second frame", [&] { return PulseLines(LogSinceStart()) == SerialLine(600, 0) + SerialLine(0, 100); });
    EXPECT_EQ(recorder.Switches(), (std::vector<std::string>{"RA+ on", "RA+ off", "DE+ on", "DE+ off"}));
    EXPECT_EQ(count.connected + count.refused + count.dropped, 500);
    EXPECT_EQ(m_dialog->GetNumClients(), 1);

    const double idleAfter = CpuOverAnIdleSecond();
    std::printf("storm of 500: %d connected (%zu kept open), %d refused, %d unanswered; process CPU over an idle "
                "second %.3f s before, %.3f s after; %d fds before\n",
                count.connected, kept.size(), count.refused, count.dropped, idleBefore, idleAfter, fdsBefore);
    EXPECT_LT(idleAfter, 0.25) << "s of CPU in a second with nothing to do";

    served.Close();
    for (const int fd : kept)
        ::close(fd);
    DisconnectAll();
    WaitFor("the descriptors to come back to their count before the storm", [&] { return OpenFds() == fdsBefore; },
            std::chrono::seconds(10));
    std::printf("%d fds after the storm passed and every client left\n", OpenFds());

    TestClient next(false);
    ConnectClient(next);
    next.Send(MakeFrame(1, 20, 0));
    WaitForLogEnd(SerialLine(20, 0));
}

using Disconnect = DialogTest;

TEST_F(Disconnect, AClientThatVanishesInALongPulseEndsItCleanly)
{
    const struct
    {
        const char* how;
        bool reset;
    } cases[] = {{"closes", false}, {"resets", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.how);
        TestClient client(false);
        ASSERT_TRUE(client.Connect());
        WaitFor("the client to be accepted", [this] { return m_dialog->GetNumClients() == 1; });
        const wxString accepted = LogText();
        RaPlusWatch pulse(m_dialog);
        SwitchRecorder recorder(m_dialog);
        ASSERT_TRUE(client.Send(MakeFrame(ClientStamp(), 800, 0)));
        Clock::time_point gone{};
        std::thread vanish([&] {
            if (!pulse.AwaitOn())
                return;
            std::this_thread::sleep_for(milliseconds(200));
            // Queued behind the pulse, just before the connection goes.
            client.Send(MakeFrame(ClientStamp(), 0, 30));
            c.reset ? client.Reset() : client.Close();
            gone = Clock::now();
        });
        WaitFor("the connection to be closed", [&] { return m_dialog->GetNumClients() == 0; });
        vanish.join();
        PumpFor(milliseconds(100));

        EXPECT_LT(gone, pulse.Off()) << "the client left while the pulse ran";
        const wxString since = LogText().Mid(accepted.length());
        const bool queuedRan = since.Contains(SerialLine(0, 30));
        EXPECT_EQ(since, SerialLine(800, 0) + (queuedRan ? SerialLine(0, 30) : "") + kClosed);
        std::vector<std::string> switches{"RA+ on", "RA+ off"};
        if (queuedRan)
            switches.insert(switches.end(), {"DE+ on", "DE+ off"});
        EXPECT_EQ(recorder.Switches(), switches);
        EXPECT_FALSE(PadButton(Output::RaPlus)->GetValue() || PadButton(Output::RaMinus)->GetValue() || PadButton(Output::DePlus)->GetValue() || PadButton(Output::DeMinus)->GetValue());
        EXPECT_EQ(m_dialog->GetNumClients(), 0);
        std::printf("a client that %s in a pulse: the frame queued before it went %s\n", c.how,
                    queuedRan ? "ran once" : "was dropped");

        TestClient next(false);
        ConnectClient(next);
        next.Send(MakeFrame(1, 0, 0));
        WaitForLogEnd("Ser [ms]:  RA 00000   DE 00000\n");
        next.Close();
        WaitForLogEnd(kClosed);
    }
}

using OutOfDescriptors = DialogTest;

// Every descriptor taken, as peers of a busy server take them: the accept of the waiting
// client fails. Tried at every report of the toolkit, which each accept re-arms, it spun
// a core and wrote tens of thousands of lines a second.
TEST_F(OutOfDescriptors, AFailedAcceptIsTriedAgainNowAndThenAndTheClientServedOnceADescriptorFrees)
{
    if (kSanitizersNeedDescriptors)
        GTEST_SKIP() << "the sanitizers' checks need descriptors of their own";
    const wxString before = LogText();
    TestClient client(false);
    const milliseconds watched(1500);
    double cpuPerSecond = 0;
    wxString during;
    const ProcessCpu cpu(::getpid());
    {
        DescriptorHog hog;
        hog.Free(1); // for the client's own socket
        ASSERT_TRUE(client.Connect());
        const double cpuBefore = cpu.Seconds();
        const Clock::time_point from = Clock::now();
        PumpFor(watched);
        const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
        cpuPerSecond = (cpu.Seconds() - cpuBefore) / seconds;
        during = LogText().Mid(before.length());
        EXPECT_EQ(m_dialog->GetNumClients(), 0);
    }
    EXPECT_LT(cpuPerSecond, 0.1);
    // Each try writes what the first did, and the tries are a moment apart.
    const wxString aTry = "OnServerEvent: wxSOCKET_CONNECTION\nError: couldn't accept a new connection\n\n";
    std::size_t tries = 0;
    while (during.Mid(tries * aTry.length()).StartsWith(aTry))
        ++tries;
    EXPECT_EQ(during.length(), tries * aTry.length()) << "only whole tries are written: " << during.Left(400);
    EXPECT_GE(tries, 1u);
    EXPECT_LE(tries, 5u) << "tries in " << watched.count() << " ms";

    WaitFor("the waiting client to be accepted once descriptors are free", [this] { return m_dialog->GetNumClients() == 1; },
            std::chrono::seconds(3));
    EXPECT_TRUE(LogText().EndsWith("OnServerEvent: wxSOCKET_CONNECTION\nNew client connection accepted\n\n"));
    client.Send(MakeFrame(1, 20, 0));
    WaitForLogEnd(SerialLine(20, 0));
}
