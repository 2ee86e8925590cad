// What the web page shows, handed over by the pulse thread without ever waiting for a
// page: one bounded intake, a fan-out thread, and a bounded queue for each open page.
#ifndef WXORVALIS_DAEMON_WEB_WEBHUB_H
#define WXORVALIS_DAEMON_WEB_WEBHUB_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "daemon/framefacts.h"
#include "daemon/news.h"
#include "daemon/newsreader.h"
#include "server/output.h"

/// Fans the server's events out to the open pages and keeps what a new page starts from.
class WebHub : public NewsReader
{
public:
    // One event as it goes out on the stream, "event: NAME\ndata: JSON\n\n", shared by every page.
    using Event = std::shared_ptr<const std::string>;

    struct Limits
    {
        std::size_t intake = 4096;   // events the pulse thread may be ahead of the fan-out
        std::size_t perPage = 1024;  // events a page may be behind before it is dropped
        std::size_t pages = 64;      // pages open at once
        std::size_t history = 2000;  // record and log events a new page is sent first
        long long historyUs = 15LL * 60 * 1000000; // the page's widest window
    };

    /// One open page's queue, filled by the fan-out thread and emptied by its HTTP thread.
    struct Page
    {
        std::deque<Event> queue;
        std::condition_variable ready;
        // Called with the hub's lock held whenever the page has something new: its HTTP side
        // may be parked rather than waiting on `ready`.
        std::function<void()> wake;
        bool dropped = false;
    };

    explicit WebHub(const Limits& limits);
    WebHub() : WebHub(Limits{}) {}
    ~WebHub() override;
    WebHub(const WebHub&) = delete;
    WebHub& operator=(const WebHub&) = delete;

    // The pulse thread's side, the server's news: each only appends to the intake, or
    // counts the event lost when the intake is full.
    void Frame(const FrameAccount& account, const std::string& line) override;
    void Switch(const SwitchNews& news) override { Hand(news); }
    void Pulse(const PulseNews& news) override { Hand(news); }
    void Log(const LogNews& news) override { Hand(news); }
    void Client(const ClientNews& news) override { Hand(news); }
    void Mount(const MountNews& news) override { Hand(news); }
    void Mode(const ModeNews& news) override { Hand(news); }
    // A line of the record, with what the counters take of it.
    void Record(const FrameFacts& facts, std::string line);

    // A new page: `start` gets the hello (the status), the history and the switches of the
    // pulse under way (between pulses, the outputs now on), in order, and every later event
    // goes to the page's queue. Null when too many are open.
    std::shared_ptr<Page> Open(std::vector<Event>& start, std::function<void()> wake = nullptr);
    // `dropped`: the HTTP side let the page go (its writes timed out); counted as dropped
    // unless the hub had dropped it already.
    void Leave(const std::shared_ptr<Page>& page, bool dropped = false);
    // Takes what is queued, waiting at most `wait` when nothing is; false once the page
    // was dropped for falling behind or the hub is closing.
    bool Next(Page& page, std::vector<Event>& out, std::chrono::milliseconds wait);
    // The counters and states as JSON.
    std::string Status();
    // Every event handed over so far has reached the pages' queues (for tests and the stop).
    void Settle();
    // Ends the fan-out; every page's Next returns false.
    void Close();

private:
    /// A line of the record as the page takes it.
    struct RecordNews
    {
        FrameFacts facts;
        std::string line;
    };
    // One alternative for each kind of news.
    using Intake = std::variant<RecordNews, SwitchNews, LogNews, ClientNews, MountNews, ModeNews, PulseNews>;
    struct Past
    {
        long long wallUs;
        Event event;
    };

    void Hand(Intake item);
    void FanOut();
    // Under m_mutex, on the fan-out thread; each says whether the status is to go out after.
    void Apply(const Intake& item);
    bool Apply(const RecordNews& news);
    bool Apply(const SwitchNews& news);
    bool Apply(const LogNews& news);
    bool Apply(const ClientNews& news);
    bool Apply(const MountNews& news);
    bool Apply(const ModeNews& news);
    bool Apply(const PulseNews& news);
    void Send(const Event& event);
    void Remember(long long wallUs, const Event& event);
    std::string StatusLocked() const;

    const Limits m_limits;
    std::mutex m_intakeMutex;
    std::condition_variable m_intakeReady;
    std::deque<Intake> m_intake;
    bool m_intakeBusy = false; // the fan-out holds items taken from the intake
    std::condition_variable m_settled;
    std::atomic<unsigned long long> m_lost{0};
    bool m_closing = false;

    std::mutex m_mutex;
    std::vector<std::shared_ptr<Page>> m_pages;
    std::deque<Past> m_history;
    // Counted as the record's fields tell the frames apart.
    unsigned long long m_ran = 0;
    unsigned long long m_carriedOut = 0;
    unsigned long long m_notCarriedOut = 0;
    unsigned long long m_stopped = 0;
    unsigned long long m_capped = 0;
    unsigned long long m_late = 0;
    unsigned long long m_invalid = 0; // readings: one record line may stand for several
    unsigned long long m_dropped = 0;
    bool m_connected = false;
    unsigned m_connection = 0;
    bool m_parallel = false;
    bool m_hasMount = false;
    std::string m_mountWhere;
    bool m_mountReady = false;
    // The pulse under way, from its start to its record line.
    bool m_pulsing = false;
    PulseNews m_pulse;
    // Each output's on moment while it is on, by the monotonic and the wall clock.
    struct On
    {
        Output output;
        long long monoUs;
        long long wallUs;
    };
    std::vector<On> m_on;
    // The switches of the pulse under way so far, so that a page opened mid-pulse draws the
    // part already run too. A pulse makes at most one on and one off for each output.
    std::vector<Event> m_pulseSwitches;
    bool m_closed = false;

    std::thread m_thread;
};

#endif // WXORVALIS_DAEMON_WEB_WEBHUB_H
