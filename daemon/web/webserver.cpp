// The web page's HTTP side on GNU libmicrohttpd: one epoll thread for every peer, where a
// slow or idle peer costs its memory pool and no thread, and an event stream with nothing
// to send is parked until the hub has something for it.
#include "daemon/web/webserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <microhttpd.h>

#include "daemon/web/webassets.h"
#include "daemon/web/webhub.h"

namespace
{
using Clock = std::chrono::steady_clock;

// A page with no event for this long gets a comment line, so that a connection gone dead
// is noticed and let go.
constexpr std::chrono::seconds kKeepAlive(5);
// The connections inherit the listener's send buffer: what the system holds for a page
// that stops reading stays small, and the hub's queue or the idle limit, not the kernel,
// decides when it is let go.
constexpr int kSendBuffer = 64 * 1024;
// How often the head deadlines and the streams' keep-alives are looked at.
constexpr std::chrono::milliseconds kWatchEvery(100);
// How long a stop waits for the streams' ends to reach the pages that still read.
constexpr std::chrono::milliseconds kStreamsEnd(300);
// The library reads a head into the connection's pool and answers 431 when it fills; the
// pool also holds the answer's own head, hence the room above the head's limit.
constexpr std::size_t kPoolRoom = 8 * 1024;

const char kPlainText[] = "text/plain; charset=utf-8";

bool IsLoopback(const in_addr& address)
{
    return (ntohl(address.s_addr) >> 24) == 127;
}

// The request contexts of a request that is not a stream: its head taken, its answer queued.
char kAccepted;
char kServed;

struct HeaderScan
{
    std::size_t longest = 0;
    int hosts = 0;
    bool length = false;
    bool chunked = false;
    std::string host;
};

MHD_Result ScanHeader(void* cls, MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
                      std::size_t valueSize)
{
    HeaderScan& scan = *static_cast<HeaderScan*>(cls);
    // "Name: value\r\n"
    scan.longest = std::max(scan.longest, keySize + valueSize + 4);
    if (strcasecmp(key, MHD_HTTP_HEADER_HOST) == 0)
    {
        ++scan.hosts;
        scan.host.assign(value ? value : "", valueSize);
    }
    else if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0)
    {
        scan.length = scan.length || !(valueSize == 1 && value[0] == '0');
    }
    else if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0)
    {
        scan.chunked = true;
    }
    return MHD_YES;
}

void Common(MHD_Response* response)
{
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
}

bool Queue(MHD_Connection* connection, unsigned status, MHD_Response* response)
{
    if (!response)
        return false;
    Common(response);
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued == MHD_YES;
}

bool Text(MHD_Connection* connection, unsigned status, const std::string& text, bool close)
{
    MHD_Response* response = MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response)
        return false;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kPlainText);
    if (close)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    return Queue(connection, status, response);
}
} // namespace

/// One connection as the server watches it: its socket and how long its head has taken.
struct WebServer::Peer
{
    int fd = -1;
    Clock::time_point headSince = Clock::now();
    bool waiting = true; // for a request head
    bool cut = false;
};

/// One open /events stream: what of the hub's events is not out yet, and whether it is parked.
struct WebServer::Stream
{
    WebServer* server = nullptr;
    MHD_Connection* connection = nullptr;
    int fd = -1;
    std::shared_ptr<WebHub::Page> page;
    std::vector<WebHub::Event> events;
    std::string out;
    std::size_t sent = 0;
    Clock::time_point lastWrite = Clock::now();
    // Under the server's mutex.
    bool parked = false;
    bool woken = false;
    bool gone = false; // its peer hung up while it was parked
};

struct WebServer::Callbacks
{
    static MHD_Result Request(void* self, MHD_Connection* connection, const char* url, const char* method,
                              const char*, const char*, std::size_t* uploadSize, void** request)
    {
        WebServer& server = *static_cast<WebServer*>(self);
        if (*request == &kServed)
        {
            // A body after an answer that closes the connection: dropped unread.
            *uploadSize = 0;
            return MHD_YES;
        }
        if (*request == &kAccepted)
        {
            *request = &kServed;
            return server.Answer(connection, url, request) ? MHD_YES : MHD_NO;
        }
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (info && info->socket_context)
        {
            std::lock_guard<std::mutex> lock(server.m_mutex);
            static_cast<Peer*>(info->socket_context)->waiting = false;
        }
        std::string why;
        if (const unsigned status = server.Refusal(connection, url, method, why))
        {
            // Answered at once, which makes the library close the connection after it:
            // whatever follows a refused head (its body, a request hidden in it) is never read.
            *request = &kServed;
            return Text(connection, status, why, true) ? MHD_YES : MHD_NO;
        }
        // Answered on the next call, once the head is all in: the library keeps the
        // connection for the next request only for an answer queued then.
        *request = &kAccepted;
        return MHD_YES;
    }

    static void Completed(void* self, MHD_Connection* connection, void** request, MHD_RequestTerminationCode why)
    {
        WebServer& server = *static_cast<WebServer*>(self);
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        std::shared_ptr<Stream> stream;
        {
            std::lock_guard<std::mutex> lock(server.m_mutex);
            if (info && info->socket_context)
            {
                // The next request's head is awaited from now on.
                Peer& peer = *static_cast<Peer*>(info->socket_context);
                peer.waiting = true;
                peer.headSince = Clock::now();
            }
            if (*request && *request != &kServed && *request != &kAccepted)
            {
                auto* held = static_cast<std::shared_ptr<Stream>*>(*request);
                stream = *held;
                delete held;
                server.m_streams.erase(stream.get());
            }
        }
        *request = nullptr;
        if (!stream)
            return;
        // Let go for its writes timing out: dropped, as one that fell behind the hub is.
        server.m_hub.Leave(stream->page, why == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED);
        server.m_streamEnded.notify_all();
    }

    static void Connection(void* self, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode what)
    {
        WebServer& server = *static_cast<WebServer*>(self);
        std::lock_guard<std::mutex> lock(server.m_mutex);
        if (what == MHD_CONNECTION_NOTIFY_STARTED)
        {
            auto* peer = new Peer;
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            peer->fd = info ? info->connect_fd : -1;
            server.m_peers.insert(peer);
            *socketContext = peer;
            return;
        }
        // Before the library closes the socket: the watcher never cuts a number reused.
        auto* peer = static_cast<Peer*>(*socketContext);
        server.m_peers.erase(peer);
        delete peer;
        *socketContext = nullptr;
    }

    static ssize_t Read(void* cls, std::uint64_t, char* buffer, std::size_t max)
    {
        Stream& stream = **static_cast<std::shared_ptr<Stream>*>(cls);
        WebServer& server = *stream.server;
        while (stream.sent == stream.out.size())
        {
            stream.out.clear();
            stream.sent = 0;
            if (!server.m_hub.Next(*stream.page, stream.events, std::chrono::milliseconds(0)))
            {
                return MHD_CONTENT_READER_END_OF_STREAM;
            }
            for (const WebHub::Event& event : stream.events)
                stream.out += *event;
            stream.events.clear();
            if (!stream.out.empty())
                break;
            if (Clock::now() - stream.lastWrite >= kKeepAlive)
            {
                stream.out = ": keep-alive\n\n";
                break;
            }
            std::lock_guard<std::mutex> lock(server.m_mutex);
            if (server.m_stopping)
                return MHD_CONTENT_READER_END_OF_STREAM;
            if (stream.gone)
                return MHD_CONTENT_READER_END_WITH_ERROR;
            if (std::exchange(stream.woken, false))
                continue;
            stream.parked = true;
            MHD_suspend_connection(stream.connection);
            return 0;
        }
        const std::size_t n = std::min(max, stream.out.size() - stream.sent);
        std::memcpy(buffer, stream.out.data() + stream.sent, n);
        stream.sent += n;
        stream.lastWrite = Clock::now();
        return static_cast<ssize_t>(n);
    }

    static void Free(void* cls)
    {
        delete static_cast<std::shared_ptr<Stream>*>(cls);
    }
};

WebServer::WebServer(WebHub& hub) : m_hub(hub)
{
}

WebServer::~WebServer()
{
    Stop();
}

bool WebServer::Start(const std::string& address, unsigned short port)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1)
        return false;
    m_listener.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!m_listener.IsOpen())
        return false;
    // SO_REUSEADDR alone: SO_REUSEPORT would let a second server bind the same port and take
    // half the pages.
    const int yes = 1;
    ::setsockopt(m_listener.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(m_listener.Get(), SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    socklen_t length = sizeof where;
    if (::bind(m_listener.Get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(m_listener.Get(), m_limits.backlog) != 0 ||
        ::getsockname(m_listener.Get(), reinterpret_cast<sockaddr*>(&where), &length) != 0)
    {
        m_listener.Reset();
        return false;
    }
    m_port = ntohs(where.sin_port);
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) == 0)
        m_hostName = name;

    const auto idle = static_cast<unsigned>(m_limits.idle.count());
    m_daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, &Callbacks::Request, this,
        MHD_OPTION_LISTEN_SOCKET, m_listener.Get(),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, m_limits.headBytes + kPoolRoom,
        MHD_OPTION_CONNECTION_LIMIT, m_limits.connections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, m_limits.perAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, idle,
        MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::Completed, this,
        MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::Connection, this,
        MHD_OPTION_END);
    if (!m_daemon)
    {
        m_listener.Reset();
        return false;
    }
    m_watching = true;
    m_watcher = std::thread([this] { Watch(); });
    return true;
}

unsigned WebServer::Refusal(MHD_Connection* connection, const std::string& url, const std::string& method,
                            std::string& why) const
{
    HeaderScan scan;
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &ScanHeader, &scan);
    const MHD_ConnectionInfo* head = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    if ((head && head->header_size > m_limits.headBytes) || scan.longest > m_limits.lineBytes)
    {
        why = "Request head too large.\n";
        return MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE;
    }
    if (method.size() + url.size() + 11 > m_limits.lineBytes)
    {
        why = "Request line too long.\n";
        return MHD_HTTP_URI_TOO_LONG;
    }
    // Two ways to say where the body ends: a proxy in front may take the other one.
    if (scan.chunked && scan.length)
    {
        why = "Transfer-Encoding and Content-Length together.\n";
        return MHD_HTTP_BAD_REQUEST;
    }
    // A page of another site whose name was pointed at this machine (DNS rebinding)
    // names that site.
    if (scan.hosts != 1 || !OwnHost(connection, scan.host))
    {
        why = "Only this machine's own names reach this page.\n";
        return MHD_HTTP_FORBIDDEN;
    }
    // Read-only: nothing here drives an output or changes a setting.
    if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD)
    {
        why = "Read-only: only GET.\n";
        return MHD_HTTP_METHOD_NOT_ALLOWED;
    }
    if (scan.chunked || scan.length)
    {
        why = "No request body here.\n";
        return MHD_HTTP_BAD_REQUEST;
    }
    return 0;
}

bool WebServer::OwnHost(MHD_Connection* connection, const std::string& host) const
{
    std::string name = host;
    const std::size_t colon = host.rfind(':');
    if (colon != std::string::npos)
    {
        if (host.compare(colon + 1, std::string::npos, std::to_string(m_port)) != 0)
            return false;
        name = host.substr(0, colon);
    }
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (!info || ::getsockname(info->connect_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    char address[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, address, sizeof address);
    const auto is = [&name](const std::string& own) { return !own.empty() && strcasecmp(name.c_str(), own.c_str()) == 0; };
    return is(address) || (IsLoopback(local.sin_addr) && is("localhost")) || is(m_hostName) ||
           (!m_hostName.empty() && is(m_hostName + ".local"));
}

bool WebServer::Answer(MHD_Connection* connection, const std::string& url, void** request)
{
    if (url == "/status")
    {
        MHD_Response* response = nullptr;
        const std::string status = m_hub.Status() + "\n";
        response = MHD_create_response_from_buffer(status.size(), const_cast<char*>(status.data()),
                                                   MHD_RESPMEM_MUST_COPY);
        if (response)
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json");
        return Queue(connection, MHD_HTTP_OK, response);
    }
    if (url == "/events")
        return OpenStream(connection, request);
    const WebAsset* asset = FindWebAsset(url == "/" ? "/index.html" : url);
    if (!asset)
        return Text(connection, MHD_HTTP_NOT_FOUND, "Not here.\n", false);
    // The whole file whatever Range asks: the library serves no ranges.
    MHD_Response* response = MHD_create_response_from_buffer(asset->size, const_cast<unsigned char*>(asset->data),
                                                             MHD_RESPMEM_PERSISTENT);
    if (response)
    {
        const std::string type = asset->type;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                                (type.rfind("text/", 0) == 0 ? type + "; charset=utf-8" : type).c_str());
    }
    return Queue(connection, MHD_HTTP_OK, response);
}

bool WebServer::OpenStream(MHD_Connection* connection, void** request)
{
    auto stream = std::make_shared<Stream>();
    stream->server = this;
    stream->connection = connection;
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
        stream->fd = info->connect_fd;
    Stream* raw = stream.get();
    stream->page = m_hub.Open(stream->events, [this, raw] { Resume(*raw); });
    if (!stream->page)
        return Text(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "Too many pages open.\n", false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_streams.insert(raw);
    }
    // A page that lost its stream tries again after a second, not the browser's three; then
    // its start: the hello, the history and the outputs on now.
    stream->out = "retry: 1000\n\n";
    for (const WebHub::Event& event : stream->events)
        stream->out += *event;
    stream->events.clear();
    *request = new std::shared_ptr<Stream>(stream);
    MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, &Callbacks::Read,
                                                               new std::shared_ptr<Stream>(stream), &Callbacks::Free);
    if (response)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
    return Queue(connection, MHD_HTTP_OK, response);
}

// Called by the hub's fan-out with its lock held; the library is not called from here.
void WebServer::Resume(Stream& stream)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!stream.parked)
        {
            stream.woken = true;
            return;
        }
        stream.parked = false;
        m_toResume.push_back(stream.connection);
    }
    m_wake.notify_one();
}

void WebServer::Watch()
{
    auto due = Clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_watching)
    {
        m_wake.wait_until(lock, due, [this] { return !m_watching || !m_toResume.empty(); });
        const auto now = Clock::now();
        if (now >= due)
        {
            due = now + kWatchEvery;
            for (Peer* peer : m_peers)
            {
                // The library times a connection out only when nothing at all arrives; one
                // byte a second would keep it forever.
                if (peer->waiting && !peer->cut && now - peer->headSince > m_limits.head)
                {
                    ::shutdown(peer->fd, SHUT_RDWR);
                    peer->cut = true;
                }
            }
            for (Stream* stream : m_streams)
            {
                // The library watches no parked socket: a page whose browser left would
                // hold its place until the next keep-alive line failed.
                pollfd hangup{stream->fd, POLLRDHUP, 0};
                if (stream->parked && ::poll(&hangup, 1, 0) > 0)
                    stream->gone = true;
                if (stream->parked && (stream->gone || now - stream->lastWrite >= kKeepAlive))
                {
                    stream->parked = false;
                    m_toResume.push_back(stream->connection);
                }
            }
        }
        std::vector<MHD_Connection*> resume;
        resume.swap(m_toResume);
        // A parked connection is never closed by the library, so it is still there.
        lock.unlock();
        for (MHD_Connection* connection : resume)
            MHD_resume_connection(connection);
        lock.lock();
    }
}

void WebServer::Stop()
{
    if (!m_daemon)
        return;
    MHD_quiesce_daemon(m_daemon);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // No stream parks again; the parked ones are woken to end.
        m_stopping = true;
        for (Stream* stream : m_streams)
        {
            if (std::exchange(stream->parked, false))
                m_toResume.push_back(stream->connection);
        }
        m_wake.notify_one();
        m_streamEnded.wait_for(lock, kStreamsEnd, [this] { return m_streams.empty(); });
        m_watching = false;
    }
    m_wake.notify_one();
    m_watcher.join();
    // Every parked connection has been resumed: the library refuses to stop otherwise.
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    m_listener.Reset();
}
