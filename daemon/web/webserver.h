// The headless server's web page over HTTP: the page and its pictures, the event stream
// and the status, read-only, on one event-driven thread of its own so that neither a
// pulse nor a slow peer ever waits for another page.
#ifndef WXORVALIS_DAEMON_WEB_WEBSERVER_H
#define WXORVALIS_DAEMON_WEB_WEBSERVER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct MHD_Connection;
struct MHD_Daemon;
class WebHub;

/// Serves GET /, its assets, /events (Server-Sent Events) and /status from a WebHub.
class WebServer
{
public:
    // What a careful server keeps to, whoever its peers are.
    struct Limits
    {
        std::chrono::seconds head{4};       // from connecting (or the last answer) to a whole request head
        std::chrono::seconds idle{2};       // without a byte either way: an idle peer, a page that stopped reading
        std::size_t lineBytes = 8 * 1024;   // a request line or one header line
        std::size_t headBytes = 32 * 1024;  // the whole head
        unsigned connections = 768;         // well within a service's 1024 descriptors
        // A browser opening many pages at once loads each with several connections.
        unsigned perAddress = 256;
        // A browser keeps at most six connections to one server, so six of its pages can
        // stream at once; eight leave room for a `curl -N` beside them, and the hub's 64
        // pages are shared by eight addresses or more.
        unsigned pagesPerAddress = 8;
        // A page with bytes waiting that its peer took none of for this long is let go.
        std::chrono::seconds drain{3};
        int backlog = 512;

        // These limits within `descriptors` open files for the whole process; `why` says
        // what was lowered, empty when nothing was.
        static Limits Within(unsigned long long descriptors, std::string& why);
    };

    explicit WebServer(WebHub& hub);
    WebServer(WebHub& hub, const Limits& limits);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds `address` and `port` (0: the system picks) and starts serving; false when the
    // port cannot be had.
    bool Start(const std::string& address, unsigned short port);
    unsigned short Port() const { return m_port; }
    // Ends every stream and closes every connection, whatever the peers do; the hub should
    // be closed first, so that each stream gets its end.
    void Stop();
    // Where the web side's own lines go, from its thread; set before Start.
    void SetLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }

private:
    using Clock = std::chrono::steady_clock;
    // The library's callbacks, with its own types, kept out of this header.
    struct Callbacks;
    struct Peer;
    struct Stream;

    // Queues the answer to a request whose head is in and passed; false when none could be
    // queued. `request` is the library's context of the request, which a stream takes.
    bool Answer(MHD_Connection* connection, const std::string& url, bool head, void** request);
    bool OpenStream(MHD_Connection* connection, void** request);
    // Why a request is refused before it is served, as a status and a line; 0 when it is not.
    // `method` and `version` are the library's, into the head as it parsed it.
    unsigned Refusal(MHD_Connection* connection, const char* method, const char* version, std::string& why);
    bool OwnHost(MHD_Connection* connection, const std::string& host) const;
    // Cuts peers past their head deadline, wakes idle streams for a keep-alive line, lets
    // go of pages that stopped reading and resumes the streams the hub woke; asleep
    // until the next of those deadlines, a parked page hanging up, or Tell.
    void Watch();
    // Under m_mutex: the watcher looks again now if `due` is before its next deadline.
    void Tell(Clock::time_point due);
    // Under m_mutex, on the watcher: the next deadline it keeps.
    Clock::time_point NextDue() const;
    void CheckDrain(Stream& stream, Clock::time_point now);
    // The hub has something for the stream: it is resumed if parked.
    void Resume(Stream& stream);
    // The library ran out of descriptors accepting a connection.
    void OutOfDescriptors();

    WebHub& m_hub;
    const Limits m_limits;
    MHD_Daemon* m_daemon = nullptr;
    int m_listener = -1;
    unsigned short m_port = 0;
    std::string m_hostName;

    std::mutex m_mutex;
    std::set<Peer*> m_peers;
    std::set<Stream*> m_streams;
    std::vector<MHD_Connection*> m_toResume;
    std::map<std::uint32_t, unsigned> m_pagesFrom; // open streams by peer address
    Clock::time_point m_due = Clock::time_point::max();
    Clock::time_point m_drainDue = Clock::time_point::max();
    int m_wakeFd = -1;
    std::function<void(const std::string&)> m_log;
    unsigned long long m_refused = 0; // connections not taken for want of a descriptor
    Clock::time_point m_refusedSaid;
    std::condition_variable m_streamEnded;
    bool m_stopping = false;
    bool m_watching = false;
    std::thread m_watcher;
};

#endif // WXORVALIS_DAEMON_WEB_WEBSERVER_H
