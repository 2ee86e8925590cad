// The headless server's web page over HTTP: the page and its pictures, the event stream
// and the status, read-only, on one event-driven thread of its own so that neither a
// pulse nor a slow peer ever waits for another page.
#ifndef WXORVALIS_DAEMON_WEB_WEBSERVER_H
#define WXORVALIS_DAEMON_WEB_WEBSERVER_H

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "daemon/ownedfd.h"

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
        // A browser opening many pages at once loads each with several connections; 64
        // pages from one address must fit.
        unsigned perAddress = 256;
        int backlog = 512;
    };

    explicit WebServer(WebHub& hub);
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

private:
    // The library's callbacks, with its own types, kept out of this header.
    struct Callbacks;
    struct Peer;
    struct Stream;

    // Queues the answer to a request whose head is in and passed; false when none could be
    // queued. `request` is the library's context of the request, which a stream takes.
    bool Answer(MHD_Connection* connection, const std::string& url, void** request);
    bool OpenStream(MHD_Connection* connection, void** request);
    // Why a request is refused before it is served, as a status and a line; 0 when it is not.
    unsigned Refusal(MHD_Connection* connection, const std::string& url, const std::string& method,
                     std::string& why) const;
    bool OwnHost(MHD_Connection* connection, const std::string& host) const;
    // Cuts peers past their head deadline, wakes idle streams for a keep-alive line and
    // resumes the streams the hub woke.
    void Watch();
    // The hub has something for the stream: it is resumed if parked.
    void Resume(Stream& stream);

    WebHub& m_hub;
    const Limits m_limits;
    MHD_Daemon* m_daemon = nullptr;
    OwnedFd m_listener;
    unsigned short m_port = 0;
    std::string m_hostName;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::set<Peer*> m_peers;
    std::set<Stream*> m_streams;
    std::vector<MHD_Connection*> m_toResume;
    std::condition_variable m_streamEnded;
    bool m_stopping = false;
    bool m_watching = false;
    std::thread m_watcher;
};

#endif // WXORVALIS_DAEMON_WEB_WEBSERVER_H
