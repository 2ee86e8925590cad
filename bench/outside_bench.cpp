// The outside view: the built program as another X client sees it. A second connection to
// the X server stamps the DAMAGE events of the pad's RA+ button while real frames arrive
// over loopback, beside a bare X client that fills a square, sleeps the same length and
// fills it again. That bare drawer is the floor: its sleep's overshoot plus the observer's
// own bias, measured in the same run, interleaved with the program's pulses.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fstream>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include "bench/measure.h"
#include "tests/kit/childprocess.h"
#include "tests/kit/failure.h"
#include "tests/kit/frames.h"
#include "tests/kit/testclient.h"

using namespace bench;

namespace
{
struct Length
{
    int ms;
    int samples;
};
// BENCH_QUICK=1 runs the 10 ms pulses only.
const Length kLengths[] = {{10, 40}, {20, 40}, {50, 40}, {150, 30}, {1000, 10}};
// After a pulse, time for the program's loop to draw what the pulse left queued (the log)
// before the next one starts.
constexpr int kSettleMs = 40;

struct Rect
{
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool Holds(const Rect& r) const { return r.x >= x && r.y >= y && r.x + r.w <= x + w && r.y + r.h <= y + h; }
};

/// One damaged rectangle of a watched window, stamped when its event reached the observer.
struct Damage
{
    std::int64_t ns;
    Window window;
    Rect area;
};

/// A connection of its own to the X server, on a thread of its own, that records every
/// damage of the windows it watches as soon as the server reports it.
class DamageWatch
{
public:
    ~DamageWatch()
    {
        Stop();
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool Open()
    {
        m_display = XOpenDisplay(nullptr);
        int error = 0;
        return m_display && XDamageQueryExtension(m_display, &m_eventBase, &error);
    }
    // Before Start only: the thread owns the connection afterwards.
    void Watch(Window window)
    {
        XDamageCreate(m_display, window, XDamageReportRawRectangles);
        XSync(m_display, False);
    }
    void Start()
    {
        m_thread = std::thread([this] { Run(); });
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // The damages of `window` inside `area` recorded from index `from` on.
    std::vector<Damage> Since(std::size_t from, Window window, const Rect& area)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Damage> found;
        for (std::size_t i = from; i < m_damages.size(); ++i)
            if (m_damages[i].window == window && area.Holds(m_damages[i].area))
                found.push_back(m_damages[i]);
        return found;
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_damages.size();
    }

private:
    void Run()
    {
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        while (!m_stop)
        {
            if (XEventsQueued(m_display, QueuedAlready) == 0 && poll(&fd, 1, 50) <= 0)
                continue;
            // Every event of one read arrived together: they share the stamp of the wake-up.
            const std::int64_t ns = NowNs();
            for (int n = XEventsQueued(m_display, QueuedAfterReading); n > 0; --n)
            {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != m_eventBase + XDamageNotify)
                    continue;
                const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_damages.push_back(Damage{ns, damage.drawable,
                                           Rect{damage.area.x, damage.area.y, damage.area.width, damage.area.height}});
            }
        }
    }

    Display* m_display = nullptr;
    int m_eventBase = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Damage> m_damages;
};

/// The floor: a plain X client that fills a square, flushes, sleeps and fills it again.
class BareDrawer
{
public:
    ~BareDrawer()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool Open(int side_w, int side_h)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        const int screen = DefaultScreen(m_display);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.event_mask = ExposureMask;
        // In the screen's bottom right corner, clear of the program's centred window.
        m_window = XCreateWindow(m_display, RootWindow(m_display, screen),
                                 DisplayWidth(m_display, screen) - side_w - 10,
                                 DisplayHeight(m_display, screen) - side_h - 10, side_w, side_h, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
        m_gc = XCreateGC(m_display, m_window, 0, nullptr);
        m_w = side_w;
        m_h = side_h;
        XMapWindow(m_display, m_window);
        XEvent event;
        XWindowEvent(m_display, m_window, ExposureMask, &event);
        XSync(m_display, False);
        return true;
    }
    Window Id() const { return m_window; }
    Rect Area() const { return Rect{0, 0, m_w, m_h}; }
    // Returns when the square was first drawn.
    std::int64_t Pulse(int ms)
    {
        const std::int64_t t0 = NowNs();
        Fill(0xff8000);
        timespec span{ms / 1000, (ms % 1000) * 1000000L};
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &span, &span) != 0)
        {
        }
        Fill(0x2050c0);
        return t0;
    }

private:
    void Fill(unsigned long colour)
    {
        XSetForeground(m_display, m_gc, colour);
        XFillRectangle(m_display, m_window, m_gc, 0, 0, m_w, m_h);
        XFlush(m_display);
    }

    Display* m_display = nullptr;
    Window m_window = 0;
    GC m_gc = nullptr;
    int m_w = 0;
    int m_h = 0;
};

/// The built program, started as a user starts it, on the same display.
class Program
{
public:
    ~Program() { Stop(); }
    bool Start(const char* path)
    {
        ChildProcess::Options options;
        options.argv = {path};
        m_child = std::make_unique<ChildProcess>(options);
        return m_child->Started();
    }
    // Its shown top-level window, found by name and process id.
    Window FindWindow(Display* display, int timeoutMs)
    {
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        const std::int64_t end = NowNs() + timeoutMs * 1000000LL;
        while (NowNs() < end)
        {
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            Window found = 0;
            XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
            for (unsigned i = 0; i < count && !found; ++i)
                if (IsOurs(display, children[i], pidAtom))
                    found = children[i];
            if (children)
                XFree(children);
            if (found)
                return found;
            SleepUs(50000);
        }
        return 0;
    }
    // The timer slack its main thread, the one that sleeps through the pulses, runs with.
    unsigned long TimerSlackNs() const
    {
        std::ifstream in("/proc/" + std::to_string(m_child->Pid()) + "/timerslack_ns");
        unsigned long slack = 0;
        return in >> slack ? slack : 0;
    }
    void Stop()
    {
        if (m_child)
            m_child->Stop(SIGTERM);
    }

private:
    bool IsOurs(Display* display, Window window, Atom pidAtom) const
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
            return false;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        bool ours = false;
        if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1 && format == 32)
            ours = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == m_child->Pid();
        if (data)
            XFree(data);
        return ours;
    }

    std::unique_ptr<ChildProcess> m_child;
};

/// One pulse as the observer saw it.
struct Seen
{
    bool ok = false;
    double onTimeErrorMs = 0; // seen on-time minus the length asked for
    double toFirstSeenMs = 0; // from the write of the frame (or the first fill) to its first damage
};

// The first two damages of `area` since `from`: the output switched on, then off.
Seen AwaitPulse(DamageWatch& watch, std::size_t from, Window window, const Rect& area, std::int64_t started,
                int ms)
{
    const std::int64_t end = NowNs() + (2LL * ms + 3000) * 1000000LL;
    while (NowNs() < end)
    {
        const std::vector<Damage> seen = watch.Since(from, window, area);
        if (seen.size() >= 2)
            return Seen{true, (seen[1].ns - seen[0].ns) / 1e6 - ms, (seen[0].ns - started) / 1e6};
        SleepUs(200);
    }
    return Seen{};
}

// The first damage of the program's window after a frame: where the output it drives is.
bool Locate(DamageWatch& watch, TestClient& client, Window window, int ra, int de, Rect& where)
{
    const std::size_t from = watch.Count();
    client.Send(MakeFrame(ClientStamp(), ra, de));
    SleepUs(300000);
    const std::vector<Damage> seen = watch.Since(from, window, Rect{0, 0, 1 << 15, 1 << 15});
    if (seen.empty())
        return false;
    where = seen.front().area;
    return where.w > 0 && where.w <= 64 && where.h > 0 && where.h <= 64;
}

// Ticks "Parallel guiding" with a click on its label, which sits right of the pad in the
// pad's top row, and moves the pointer off the window again.
bool ClickParallel(Window window, const Rect& raPlus, const Rect& dePlus)
{
    const int x = raPlus.x + raPlus.w + 100;
    const int y = dePlus.y + 12;
    const std::string command = "xdotool mousemove --window " + std::to_string(window) + " " + std::to_string(x) +
                                " " + std::to_string(y) + " click 1 sleep 0.2 mousemove 0 0";
    return std::system(command.c_str()) == 0;
}

// Whether the program runs both axes at once: DE+ goes on before RA+ goes off.
bool IsParallel(DamageWatch& watch, TestClient& client, Window window, const Rect& raPlus, const Rect& dePlus)
{
    const std::size_t from = watch.Count();
    client.Send(MakeFrame(ClientStamp(), 60, 30));
    SleepUs(400000);
    const std::vector<Damage> ra = watch.Since(from, window, raPlus);
    const std::vector<Damage> de = watch.Since(from, window, dePlus);
    return ra.size() >= 2 && !de.empty() && de[0].ns < ra[1].ns;
}

bool ConnectWhenListening(TestClient& client, int timeoutMs)
{
    const std::int64_t end = NowNs() + timeoutMs * 1000000LL;
    while (NowNs() < end)
    {
        if (client.Connect())
            return true;
        SleepUs(50000);
    }
    return false;
}

int Run(const char* programPath, const std::string& jsonPath)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        Say("outside: cannot open the display (run under xvfb-run)\n");
        return 2;
    }
    std::system("xdotool mousemove 0 0");
    Program program;
    TestClient client(false);
    if (!program.Start(programPath))
    {
        Say("outside: cannot start %s\n", programPath);
        return 2;
    }
    const Window window = program.FindWindow(display, 10000);
    if (!window || !ConnectWhenListening(client, 10000))
    {
        Say("outside: the program showed no window or does not listen\n");
        return 3;
    }
    DamageWatch watch;
    BareDrawer drawer;
    if (!watch.Open() || !drawer.Open(32, 42))
    {
        Say("outside: no DAMAGE extension on this X server\n");
        return 2;
    }
    // The floor sleeps as the program's pulses do: a smaller timer slack is not the
    // drawing path's merit.
    const unsigned long slack = program.TimerSlackNs();
    if (slack > 0)
        prctl(PR_SET_TIMERSLACK, slack, 0UL, 0UL, 0UL);
    Say("outside: timer slack %lu ns\n", slack);
    watch.Watch(window);
    watch.Watch(drawer.Id());
    watch.Start();
    // The buttons draw at once only after their first paint.
    SleepUs(500000);
    Rect raPlus;
    Rect dePlus;
    if (!Locate(watch, client, window, 40, 0, raPlus) || !Locate(watch, client, window, 0, 40, dePlus))
    {
        Say("outside: no button-sized damage after a frame\n");
        return 4;
    }
    Say("outside: RA+ at %d,%d %dx%d, DE+ at %d,%d %dx%d\n", raPlus.x, raPlus.y, raPlus.w, raPlus.h, dePlus.x,
        dePlus.y, dePlus.w, dePlus.h);

    // By mode (serial, parallel), then program or floor: each mode has the floor measured
    // between its own pulses.
    std::map<int, std::vector<double>> errors[2][2];
    std::vector<double> toSeen[2][2];
    const char* modes[] = {"serial", "parallel"};
    const char* kinds[] = {"program", "floor"};
    for (int parallel = 0; parallel < 2; ++parallel)
    {
        if (parallel)
        {
            const bool clicked = ClickParallel(window, raPlus, dePlus);
            SleepUs(200000);
            if (!clicked || !IsParallel(watch, client, window, raPlus, dePlus))
            {
                Say("outside: could not tick \"Parallel guiding\"\n");
                return 5;
            }
        }
        for (const Length& length : kLengths)
        {
            if (getenv("BENCH_QUICK") && length.ms > 10)
                break;
            Say("outside: %s %d ms\n", modes[parallel], length.ms);
            for (int k = 0; k < length.samples; ++k)
            {
                // RA+ for the length, DE+ for half of it: in parallel mode RA+'s on-time
                // holds DE's switches on and off as well as its own off.
                std::size_t from = watch.Count();
                const std::int64_t written = NowNs();
                client.Send(MakeFrame(ClientStamp(), length.ms, length.ms / 2));
                const Seen pulse = AwaitPulse(watch, from, window, raPlus, written, length.ms);
                if (!pulse.ok)
                {
                    Say("outside: a pulse was not seen\n");
                    return 6;
                }
                SleepUs((length.ms / 2 + kSettleMs) * 1000L);
                errors[parallel][0][length.ms].push_back(pulse.onTimeErrorMs);
                toSeen[parallel][0].push_back(pulse.toFirstSeenMs);

                from = watch.Count();
                const std::int64_t drawn = drawer.Pulse(length.ms);
                const Seen bare = AwaitPulse(watch, from, drawer.Id(), drawer.Area(), drawn, length.ms);
                if (!bare.ok)
                {
                    Say("outside: the bare drawer was not seen\n");
                    return 6;
                }
                SleepUs(kSettleMs * 1000L);
                errors[parallel][1][length.ms].push_back(bare.onTimeErrorMs);
                toSeen[parallel][1].push_back(bare.toFirstSeenMs);
            }
        }
    }
    watch.Stop();
    program.Stop();
    XCloseDisplay(display);

    Json outside;
    for (const Length& length : kLengths)
    {
        if (getenv("BENCH_QUICK") && length.ms > 10)
            break;
        for (int mode = 0; mode < 2; ++mode)
            for (int kind = 0; kind < 2; ++kind)
                outside[std::to_string(length.ms)][modes[mode]][kinds[kind]] = Summarise(errors[mode][kind][length.ms]);
    }
    for (int mode = 0; mode < 2; ++mode)
        for (int kind = 0; kind < 2; ++kind)
            outside["to_first_seen"][modes[mode]][kinds[kind]] = Summarise(toSeen[mode][kind]);
    return WriteJson(jsonPath, Json{{"outside", outside}}) ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s PATH-OF-wxorvalis OUT.json\n", argv[0]);
        return 2;
    }
    return Run(argv[1], argv[2]);
}
