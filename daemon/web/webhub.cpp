// The web page's events: the intake, the fan-out and the pages' queues.
#include "daemon/web/webhub.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "server/clocks.h"

using nlohmann::ordered_json;

namespace
{
WebHub::Event MakeEvent(const char* name, const std::string& data)
{
    return std::make_shared<const std::string>(std::string("event: ") + name + "\ndata: " + data + "\n\n");
}

std::string SwitchData(Output output, bool on, long long monoUs, long long wallUs)
{
    ordered_json data;
    data["output"] = OutputName(output);
    data["on"] = on;
    data["mono_us"] = monoUs;
    data["wall_us"] = wallUs;
    return data.dump();
}
} // namespace

WebHub::WebHub(const Limits& limits) : m_limits(limits), m_thread([this] { FanOut(); })
{
}

WebHub::~WebHub()
{
    Close();
}

void WebHub::Hand(Intake item)
{
    {
        std::lock_guard<std::mutex> lock(m_intakeMutex);
        if (m_closing)
            return;
        if (m_intake.size() >= m_limits.intake)
        {
            ++m_lost;
            return;
        }
        m_intake.push_back(std::move(item));
    }
    m_intakeReady.notify_one();
}

void WebHub::Frame(const FrameAccount& account, const std::string& line)
{
    Record(account.Facts(), line);
}

void WebHub::Record(const FrameFacts& facts, std::string line)
{
    Hand(RecordNews{facts, std::move(line)});
}

void WebHub::FanOut()
{
    std::deque<Intake> batch;
    for (bool closing = false; !closing;)
    {
        {
            std::unique_lock<std::mutex> lock(m_intakeMutex);
            m_intakeBusy = false;
            m_settled.notify_all();
            m_intakeReady.wait(lock, [this] { return m_closing || !m_intake.empty(); });
            batch.swap(m_intake);
            m_intakeBusy = !batch.empty();
            closing = m_closing;
        }
        // What came before the close still reaches the pages.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Intake& item : batch)
            Apply(item);
        batch.clear();
    }
}

void WebHub::Apply(const Intake& item)
{
    if (std::visit([this](const auto& news) { return Apply(news); }, item))
        Send(MakeEvent("status", StatusLocked()));
}

bool WebHub::Apply(const RecordNews& news)
{
    switch (news.facts.verdict)
    {
    case FrameVerdict::Run:
        ++m_ran;
        ++(news.facts.carriedOut ? m_carriedOut : m_notCarriedOut);
        m_stopped += news.facts.stopped ? 1 : 0;
        m_capped += news.facts.capped ? 1 : 0;
        m_pulsing = false;
        m_pulseSwitches.clear();
        break;
    case FrameVerdict::Late:
        ++m_late;
        break;
    case FrameVerdict::Invalid:
        m_invalid += news.facts.reads;
        break;
    }
    const Event event = MakeEvent("record", news.line);
    Remember(news.facts.wallUs, event);
    Send(event);
    return true;
}

bool WebHub::Apply(const SwitchNews& news)
{
    m_on.erase(std::remove_if(m_on.begin(), m_on.end(), [&](const On& on) { return on.output == news.output; }),
               m_on.end());
    if (news.on)
        m_on.push_back(On{news.output, news.monoUs, news.wallUs});
    const Event event = MakeEvent("output", SwitchData(news.output, news.on, news.monoUs, news.wallUs));
    if (m_pulsing)
        m_pulseSwitches.push_back(event);
    Send(event);
    return false;
}

bool WebHub::Apply(const LogNews& news)
{
    ordered_json data;
    data["wall_us"] = news.wallUs;
    data["line"] = news.line;
    const Event event = MakeEvent("log", data.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    Remember(news.wallUs, event);
    Send(event);
    return false;
}

bool WebHub::Apply(const ClientNews& news)
{
    m_connected = news.connected;
    if (news.connected)
        m_connection = news.connection;
    return true;
}

bool WebHub::Apply(const MountNews& news)
{
    m_hasMount = true;
    m_mountWhere = news.where;
    m_mountReady = news.ready;
    return true;
}

bool WebHub::Apply(const ModeNews& news)
{
    m_parallel = news.parallel;
    return true;
}

bool WebHub::Apply(const PulseNews& news)
{
    m_pulsing = true;
    m_pulse = news;
    m_pulseSwitches.clear();
    return true;
}

void WebHub::Send(const Event& event)
{
    for (const std::shared_ptr<Page>& page : m_pages)
    {
        if (page->dropped)
            continue;
        if (page->queue.size() >= m_limits.perPage)
        {
            // Behind by a whole queue: it is let go, and reconnects to a fresh start.
            page->dropped = true;
            page->queue.clear();
            ++m_dropped;
        }
        else
        {
            page->queue.push_back(event);
        }
        page->ready.notify_one();
        if (page->wake)
            page->wake();
    }
}

void WebHub::Remember(long long wallUs, const Event& event)
{
    m_history.push_back(Past{wallUs, event});
    while (m_history.size() > m_limits.history ||
           (!m_history.empty() && m_history.front().wallUs < wallUs - m_limits.historyUs))
        m_history.pop_front();
}

std::shared_ptr<WebHub::Page> WebHub::Open(std::vector<Event>& start, std::function<void()> wake)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t open = 0;
    for (const std::shared_ptr<Page>& page : m_pages)
        open += page->dropped ? 0 : 1;
    if (m_closed || open >= m_limits.pages)
        return nullptr;
    start.clear();
    start.push_back(MakeEvent("hello", StatusLocked()));
    for (const Past& past : m_history)
        start.push_back(past.event);
    if (m_pulsing)
        start.insert(start.end(), m_pulseSwitches.begin(), m_pulseSwitches.end());
    else
        for (const On& on : m_on)
            start.push_back(MakeEvent("output", SwitchData(on.output, true, on.monoUs, on.wallUs)));
    auto page = std::make_shared<Page>();
    page->wake = std::move(wake);
    m_pages.push_back(page);
    return page;
}

void WebHub::Leave(const std::shared_ptr<Page>& page, bool dropped)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (dropped && !page->dropped)
        ++m_dropped;
    m_pages.erase(std::remove(m_pages.begin(), m_pages.end(), page), m_pages.end());
}

bool WebHub::Next(Page& page, std::vector<Event>& out, std::chrono::milliseconds wait)
{
    out.clear();
    std::unique_lock<std::mutex> lock(m_mutex);
    page.ready.wait_for(lock, wait, [&] { return m_closed || page.dropped || !page.queue.empty(); });
    if (m_closed || page.dropped)
        return false;
    out.assign(page.queue.begin(), page.queue.end());
    page.queue.clear();
    return true;
}

std::string WebHub::Status()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return StatusLocked();
}

std::string WebHub::StatusLocked() const
{
    ordered_json status;
    status["ran"] = m_ran;
    status["late"] = m_late;
    status["invalid"] = m_invalid;
    status["not_carried_out"] = m_notCarriedOut;
    status["carried_out"] = m_carriedOut;
    status["stopped"] = m_stopped;
    status["capped"] = m_capped;
    status["mode"] = m_parallel ? "parallel" : "serial";
    if (m_pulsing)
        status["pulse"] = {{"ra", m_pulse.ra},
                           {"de", m_pulse.de},
                           {"mode", m_pulse.parallel ? "parallel" : "serial"},
                           {"since_wall_us", m_pulse.wallUs}};
    else
        status["pulse"] = nullptr;
    status["client"] = {{"connected", m_connected}, {"connection", m_connection}};
    if (m_hasMount)
        status["mount"] = {{"where", m_mountWhere}, {"ready", m_mountReady}};
    else
        status["mount"] = nullptr;
    ordered_json outputs;
    for (Output output : kOutputs)
        outputs[OutputName(output)] =
            std::any_of(m_on.begin(), m_on.end(), [&](const On& on) { return on.output == output; });
    status["outputs"] = outputs;
    std::size_t open = 0;
    for (const std::shared_ptr<Page>& page : m_pages)
        open += page->dropped ? 0 : 1;
    status["pages"] = open;
    status["pages_dropped"] = m_dropped;
    status["events_lost"] = m_lost.load();
    const long long now = WallMicros();
    status["now_wall_us"] = now;
    // The offset that ends the log's stamps, "+01:00".
    const std::string stamp = LocalIsoTime(now);
    status["zone"] = stamp.substr(stamp.size() - 6);
    return status.dump();
}

void WebHub::Settle()
{
    std::unique_lock<std::mutex> lock(m_intakeMutex);
    m_settled.wait(lock, [this] { return m_closing || (m_intake.empty() && !m_intakeBusy); });
}

void WebHub::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_intakeMutex);
        m_closing = true;
    }
    m_intakeReady.notify_all();
    m_settled.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    for (const std::shared_ptr<Page>& page : m_pages)
    {
        page->ready.notify_all();
        if (page->wake)
            page->wake();
    }
}
