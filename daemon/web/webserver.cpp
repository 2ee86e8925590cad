// The web page's HTTP side on GNU libmicrohttpd: one epoll thread for every peer, where a
// slow or idle peer costs its memory pool and no thread, and an event stream with nothing
// to send is parked until the hub has something for it.
#include "daemon/web/webserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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
// How often the open streams are looked at for a peer that stopped taking bytes.
constexpr std::chrono::seconds kDrainEvery(1);
// What a page that still reads takes of its bytes within the drain limit, at the least.
constexpr std::uint64_t kDrainBytes = 4096;
// The process's own descriptors beside the web page's connections: the guide port and its
// client, the record, the log, the INDI connection, the threads' own.
constexpr unsigned long long kOwnDescriptors = 64;
// Running out of descriptors is said at most this often, with how many connections waited.
constexpr std::chrono::seconds kSayRefusedEvery(1);
// How long a stop waits for the streams' ends to reach the pages that still read.
constexpr std::chrono::milliseconds kStreamsEnd(300);
// The library reads a head into the connection's pool and answers 431 when it fills; the
// pool also holds the answer's own head, hence the room above the head's limit.
constexpr std::size_t kPoolRoom = 8 * 1024;

const char kPlainText[] = "text/plain; charset=utf-8";
const char kEventStream[] = "text/event-stream";
const char kOws[] = " \t";

// RFC 9110's token characters, which a field name consists of.
bool IsToken(const char* text, std::size_t size)
{
    static const char kSpecials[] = "!#$%&'*+-.^_`|~";
    if (size == 0)
        return false;
    for (std::size_t i = 0; i < size; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && !std::strchr(kSpecials, c))
            return false;
    }
    return true;
}

// A control byte other than a tab, which no field value or target may hold.
bool IsControl(unsigned char c)
{
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

// The target as sent: visible ASCII only, and no control byte percent-encoded either.
bool IsCleanTarget(const char* target)
{
    for (const char* c = target; *c; ++c)
    {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte <= 0x20 || byte >= 0x7f)
            return false;
        if (byte == '%' && std::isxdigit(static_cast<unsigned char>(c[1])) &&
            std::isxdigit(static_cast<unsigned char>(c[2])))
        {
            const unsigned code = static_cast<unsigned>(std::strtoul(std::string(c + 1, 2).c_str(), nullptr, 16));
            if (IsControl(static_cast<unsigned char>(code)) || code == '\t')
                return false;
        }
    }
    return true;
}

bool IsLoopback(const in_addr& address)
{
    return (ntohl(address.s_addr) >> 24) == 127;
}

// The request contexts of a request that is not a stream: its head taken, its answer queued.
char kAccepted;
char kServed;

struct HeaderScan
{
    int hosts = 0;
    bool length = false;
    bool chunked = false;
    std::string host;
};

MHD_Result ScanHeader(void* cls, MHD_ValueKind, const char* key, std::size_t, const char* value,
                      std::size_t valueSize)
{
    HeaderScan& scan = *static_cast<HeaderScan*>(cls);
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

// The library parses a head in place and hands out C strings into it: the request line
// as "METHOD\0TARGET\0VERSION", each field as "NAME\0 VALUE", each line end as one NUL
// for each byte it had. Whatever it let through or hid behind a NUL (a space before a
// colon, a folded line, a NUL, CR or other control byte) leaves a head that these
// pieces do not tile, so each is held against the raw head in turn.
struct HeadWalk
{
    const char* at;
    const char* end;
    std::size_t lineEnd = 2; // bytes of a line end: CRLF, or a bare LF throughout
    bool tiled = true;
    std::size_t longestField = 0;
};

bool TakeLineEnd(HeadWalk& walk)
{
    for (std::size_t i = 0; i < walk.lineEnd; ++i)
    {
        if (walk.at >= walk.end || *walk.at != '\0')
            return false;
        ++walk.at;
    }
    return true;
}

void SkipOws(HeadWalk& walk)
{
    while (walk.at < walk.end && std::strchr(kOws, *walk.at) && *walk.at)
        ++walk.at;
}

MHD_Result WalkField(void* cls, MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
                     std::size_t valueSize)
{
    HeadWalk& walk = *static_cast<HeadWalk*>(cls);
    const char* const line = walk.at;
    walk.tiled = key == line && IsToken(key, keySize) && line + keySize < walk.end && line[keySize] == '\0';
    if (!walk.tiled)
        return MHD_NO;
    walk.at = line + keySize + 1;
    SkipOws(walk);
    if (valueSize != 0)
    {
        walk.tiled = value == walk.at && walk.at + valueSize <= walk.end &&
                     std::none_of(value, value + valueSize, [](char c) { return IsControl(static_cast<unsigned char>(c)); });
        walk.at += valueSize;
    }
    SkipOws(walk);
    walk.tiled = walk.tiled && TakeLineEnd(walk);
    walk.longestField = std::max(walk.longestField, static_cast<std::size_t>(walk.at - line));
    return walk.tiled ? MHD_YES : MHD_NO;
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
    // The request target as sent, as far as a C string shows it.
    std::size_t target = 0;
    bool cleanTarget = true;
};

/// One open /events stream: what of the hub's events is not out yet, and whether it is parked.
struct WebServer::Stream
{
    WebServer* server = nullptr;
    MHD_Connection* connection = nullptr;
    int fd = -1;
    std::uint32_t from = 0;
    std::shared_ptr<WebHub::Page> page;
    std::vector<WebHub::Event> events;
    std::string out;
    std::size_t sent = 0;
    Clock::time_point lastWrite = Clock::now();
    // Under the server's mutex.
    bool parked = false;
    bool woken = false;
    bool gone = false; // its peer hung up while it was parked
    // Since when its peer has taken too little of the bytes waiting for it, and how many
    // it had taken then.
    Clock::time_point stuckSince = Clock::time_point::max();
    std::uint64_t acked = 0;
    bool stalled = false; // let go for that
};

struct WebServer::Callbacks
{
    static MHD_Result Request(void* self, MHD_Connection* connection, const char* url, const char* method,
                              const char* version, const char*, std::size_t* uploadSize, void** request)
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
            return server.Answer(connection, url, std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0, request) ? MHD_YES
                                                                                                         : MHD_NO;
        }
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (info && info->socket_context)
        {
            std::lock_guard<std::mutex> lock(server.m_mutex);
            static_cast<Peer*>(info->socket_context)->waiting = false;
        }
        std::string why;
        if (const unsigned status = server.Refusal(connection, method, version, why))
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
                server.Tell(peer.headSince + server.m_limits.head);
            }
            if (*request && *request != &kServed && *request != &kAccepted)
            {
                auto* held = static_cast<std::shared_ptr<Stream>*>(*request);
                stream = *held;
                delete held;
                server.m_streams.erase(stream.get());
                if (--server.m_pagesFrom[stream->from] == 0)
                    server.m_pagesFrom.erase(stream->from);
            }
        }
        *request = nullptr;
        if (!stream)
            return;
        // Let go for its writes timing out or its peer taking nothing: dropped, as one that
        // fell behind the hub is.
        server.m_hub.Leave(stream->page, why == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED || stream->stalled);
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
            server.Tell(peer->headSince + server.m_limits.head);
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
            // Its keep-alive is due, and its hangup watched, from now.
            server.Tell(Clock::now());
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

    // The target as sent, before the library splits and decodes it in place.
    static void* Target(void* self, const char* uri, MHD_Connection* connection)
    {
        WebServer& server = *static_cast<WebServer*>(self);
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (info && info->socket_context)
        {
            std::lock_guard<std::mutex> lock(server.m_mutex);
            Peer& peer = *static_cast<Peer*>(info->socket_context);
            peer.target = std::strlen(uri);
            peer.cleanTarget = IsCleanTarget(uri);
        }
        return nullptr;
    }

    // Of the library's own lines only running out of descriptors is said, which it says
    // in these words whenever an accept fails for it.
    static void Logged(void* self, const char* format, va_list)
    {
        if (std::strstr(format, "resource limit"))
            static_cast<WebServer*>(self)->OutOfDescriptors();
    }
};

WebServer::Limits WebServer::Limits::Within(unsigned long long descriptors, std::string& why)
{
    Limits limits;
    const unsigned long long room = descriptors > kOwnDescriptors ? descriptors - kOwnDescriptors : 1;
    if (room >= limits.connections)
        return limits;
    const unsigned wanted = limits.connections;
    limits.connections = static_cast<unsigned>(room);
    limits.perAddress = std::min(limits.perAddress, limits.connections);
    why = "the descriptor limit of " + std::to_string(descriptors) + " is too low for " + std::to_string(wanted) +
          " web connections: at most " + std::to_string(limits.connections) + " are taken";
    return limits;
}

WebServer::WebServer(WebHub& hub) : WebServer(hub, Limits{})
{
}

WebServer::WebServer(WebHub& hub, const Limits& limits) : m_hub(hub), m_limits(limits)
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
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listener < 0)
        return false;
    // SO_REUSEADDR alone: SO_REUSEPORT would let a second server bind the same port and take
    // half the pages.
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(m_listener, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    socklen_t length = sizeof where;
    if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(m_listener, m_limits.backlog) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&where), &length) != 0)
    {
        const int error = errno;
        ::close(m_listener);
        m_listener = -1;
        errno = error;
        return false;
    }
    m_port = ntohs(where.sin_port);
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) == 0)
        m_hostName = name;

    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const auto idle = static_cast<unsigned>(m_limits.idle.count());
    m_daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
        &Callbacks::Request, this,
        MHD_OPTION_LISTEN_SOCKET, m_listener,
        MHD_OPTION_EXTERNAL_LOGGER, &Callbacks::Logged, this,
        MHD_OPTION_URI_LOG_CALLBACK, &Callbacks::Target, this,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, m_limits.headBytes + kPoolRoom,
        MHD_OPTION_CONNECTION_LIMIT, m_limits.connections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, m_limits.perAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, idle,
        MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::Completed, this,
        MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::Connection, this,
        MHD_OPTION_END);
    if (!m_daemon || m_wakeFd < 0)
    {
        if (m_daemon)
            MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
        m_wakeFd = -1;
        ::close(m_listener);
        m_listener = -1;
        return false;
    }
    m_watching = true;
    m_watcher = std::thread([this] { Watch(); });
    return true;
}

unsigned WebServer::Refusal(MHD_Connection* connection, const char* method, const char* version, std::string& why)
{
    const MHD_ConnectionInfo* head = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    const std::size_t headSize = head ? head->header_size : 0;
    // The request line as sent: the spaces after the method and the query counted.
    const char* const lineEnd = version + std::strlen(version);
    HeadWalk walk{lineEnd, method + headSize};
    walk.lineEnd = lineEnd + 1 < walk.end && lineEnd[1] == '\0' ? 2 : 1;
    if (static_cast<std::size_t>(lineEnd - method) + walk.lineEnd > m_limits.lineBytes)
    {
        why = "Request line too long.\n";
        return MHD_HTTP_URI_TOO_LONG;
    }
    std::size_t target = 0;
    bool cleanTarget = false;
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (const Peer* peer = static_cast<const Peer*>(info->socket_context))
        {
            target = peer->target;
            cleanTarget = peer->cleanTarget;
        }
    }
    const std::size_t methodSize = std::strlen(method);
    const char* const uri = method + methodSize + 1;
    walk.tiled = cleanTarget && version > uri && version[-1] == '\0' &&
                 static_cast<std::size_t>(version - 1 - uri) == target && TakeLineEnd(walk);
    if (walk.tiled)
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &WalkField, &walk);
    if (headSize > m_limits.headBytes || walk.longestField > m_limits.lineBytes)
    {
        why = "Request head too large.\n";
        return MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE;
    }
    // What follows the fields is the empty line that ends the head.
    if (!walk.tiled || !TakeLineEnd(walk))
    {
        why = "Malformed request.\n";
        return MHD_HTTP_BAD_REQUEST;
    }
    HeaderScan scan;
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &ScanHeader, &scan);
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
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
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

bool WebServer::Answer(MHD_Connection* connection, const std::string& url, bool head, void** request)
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
    if (url == "/events" && head)
    {
        // What a GET would say of itself, with no page opened: the library would frame an
        // endless body as chunks and send their end even here.
        MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        if (response)
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kEventStream);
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
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
        stream->from = reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr.s_addr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto from = m_pagesFrom.find(stream->from);
        if (from != m_pagesFrom.end() && from->second >= m_limits.pagesPerAddress)
            return Text(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "Too many pages open from this address.\n", false);
    }
    Stream* raw = stream.get();
    stream->page = m_hub.Open(stream->events, [this, raw] { Resume(*raw); });
    if (!stream->page)
        return Text(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "Too many pages open.\n", false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_streams.insert(raw);
        ++m_pagesFrom[stream->from];
        // Looked at for draining from now on.
        if (m_drainDue == Clock::time_point::max())
            m_drainDue = Clock::now() + kDrainEvery;
        Tell(m_drainDue);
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
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kEventStream);
    return Queue(connection, MHD_HTTP_OK, response);
}

// Called by the hub's fan-out with its lock held; the library is not called from here.
void WebServer::Resume(Stream& stream)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!stream.parked)
    {
        stream.woken = true;
        return;
    }
    stream.parked = false;
    m_toResume.push_back(stream.connection);
    Tell(Clock::now());
}

void WebServer::Tell(Clock::time_point due)
{
    if (due >= m_due)
        return;
    m_due = due;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

WebServer::Clock::time_point WebServer::NextDue() const
{
    auto due = m_toResume.empty() ? Clock::time_point::max() : Clock::now();
    for (const Peer* peer : m_peers)
    {
        if (peer->waiting && !peer->cut)
            due = std::min(due, peer->headSince + m_limits.head);
    }
    for (const Stream* stream : m_streams)
    {
        if (stream->parked)
            due = std::min(due, stream->lastWrite + kKeepAlive);
    }
    return std::min(due, m_streams.empty() ? Clock::time_point::max() : m_drainDue);
}

// A page's bytes are taken once the peer's system acknowledges them. One whose bytes kept
// waiting, and that took less than a reader on the slowest link would of them, for the
// whole of its limit, holds a place it does not use: its system's buffer, full, takes
// only the little that squeezing its queue frees.
void WebServer::CheckDrain(Stream& stream, Clock::time_point now)
{
    int waiting = 0;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (stream.stalled || ::ioctl(stream.fd, SIOCOUTQ, &waiting) != 0 ||
        ::getsockopt(stream.fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return;
    if (waiting == 0)
    {
        stream.stuckSince = Clock::time_point::max();
        return;
    }
    if (stream.stuckSince == Clock::time_point::max() || info.tcpi_bytes_acked - stream.acked >= kDrainBytes)
    {
        stream.stuckSince = now;
        stream.acked = info.tcpi_bytes_acked;
        return;
    }
    if (now - stream.stuckSince < m_limits.drain)
        return;
    // Its writes fail from now on, so the library lets it go; a parked one is resumed to.
    stream.stalled = true;
    ::shutdown(stream.fd, SHUT_RDWR);
    if (std::exchange(stream.parked, false))
    {
        stream.gone = true;
        m_toResume.push_back(stream.connection);
    }
}

void WebServer::OutOfDescriptors()
{
    std::string line;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_refused;
        const auto now = Clock::now();
        if (now - m_refusedSaid < kSayRefusedEvery)
            return;
        m_refusedSaid = now;
        line = "Web page: out of descriptors, " + std::to_string(std::exchange(m_refused, 0)) +
               " connection(s) left waiting (" + std::to_string(m_peers.size()) + " open)";
    }
    if (m_log)
        m_log(line);
}

void WebServer::Watch()
{
    std::vector<pollfd> watched;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_watching)
    {
        // A parked stream is watched for its peer hanging up: the library watches no
        // parked socket, and a page whose browser left would hold its place until the
        // next keep-alive line failed.
        watched.assign(1, pollfd{m_wakeFd, POLLIN, 0});
        for (const Stream* stream : m_streams)
        {
            if (stream->parked && !stream->gone)
                watched.push_back(pollfd{stream->fd, POLLRDHUP, 0});
        }
        m_due = NextDue();
        int timeout = -1;
        if (m_due != Clock::time_point::max())
        {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_due - Clock::now());
            timeout = static_cast<int>(std::clamp<long long>(wait.count(), 0, INT_MAX));
        }
        lock.unlock();
        ::poll(watched.data(), watched.size(), timeout);
        std::uint64_t told = 0;
        [[maybe_unused]] const ssize_t taken = ::read(m_wakeFd, &told, sizeof told);
        lock.lock();
        const auto now = Clock::now();
        for (Peer* peer : m_peers)
        {
            // The library times a connection out only when nothing at all arrives; one
            // byte a second would keep it forever.
            if (peer->waiting && !peer->cut && now - peer->headSince >= m_limits.head)
            {
                ::shutdown(peer->fd, SHUT_RDWR);
                peer->cut = true;
            }
        }
        const bool drain = now >= m_drainDue;
        if (drain)
            m_drainDue = m_streams.empty() ? Clock::time_point::max() : now + kDrainEvery;
        for (Stream* stream : m_streams)
        {
            // Still parked, so still open: the library closes no parked connection.
            const auto hungUp = std::find_if(watched.begin() + 1, watched.end(), [stream](const pollfd& p) {
                return p.fd == stream->fd && p.revents != 0;
            });
            if (stream->parked && hungUp != watched.end())
                stream->gone = true;
            if (drain)
                CheckDrain(*stream, now);
            if (stream->parked && (stream->gone || now - stream->lastWrite >= kKeepAlive))
            {
                stream->parked = false;
                m_toResume.push_back(stream->connection);
            }
        }
        std::vector<MHD_Connection*> resume;
        resume.swap(m_toResume);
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
        Tell(Clock::now());
        m_streamEnded.wait_for(lock, kStreamsEnd, [this] { return m_streams.empty(); });
        m_watching = false;
        Tell(Clock::now());
    }
    m_watcher.join();
    // Every parked connection has been resumed: the library refuses to stop otherwise.
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    ::close(m_listener);
    m_listener = -1;
    ::close(m_wakeFd);
    m_wakeFd = -1;
}
