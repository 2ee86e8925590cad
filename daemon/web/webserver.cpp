// The web page's HTTP side, on cpp-httplib's thread pool.
#include "daemon/web/webserver.h"

#include <sys/socket.h>

#include <chrono>
#include <utility>
#include <vector>

#include <httplib.h>

#include "daemon/web/webassets.h"
#include "daemon/web/webhub.h"

namespace
{
// A page with no event for this long gets a comment line, so that a connection gone dead
// is noticed and its thread freed.
constexpr std::chrono::seconds kKeepAlive(5);
constexpr int kSendBuffer = 64 * 1024;
// Threads beside the event streams, for the page's files and /status.
constexpr std::size_t kSpareThreads = 8;

bool IsLoopback(const std::string& address)
{
    return address.rfind("127.", 0) == 0;
}

// With the port on loopback only, a request naming any other host comes from a page of
// some other site whose name was pointed at this machine (DNS rebinding): refused.
bool LoopbackHost(std::string host)
{
    if (!host.empty() && host.front() == '[')
        host = host.substr(0, host.find(']') + 1);
    else
        host = host.substr(0, host.find(':'));
    return host == "localhost" || host == "[::1]" || IsLoopback(host);
}

void Common(httplib::Response& res)
{
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
}
} // namespace

WebServer::WebServer(WebHub& hub) : m_hub(hub), m_server(std::make_unique<httplib::Server>())
{
}

WebServer::~WebServer()
{
    Stop();
}

bool WebServer::Start(const std::string& address, unsigned short port)
{
    httplib::Server& server = *m_server;
    // The library's default also sets SO_REUSEPORT, which would let a second server bind
    // the same port and take half the pages.
    // The connections inherit the send buffer's size: what the system holds for a page
    // that stops reading stays small, and the hub's queue, not the kernel, decides when
    // it is dropped.
    server.set_socket_options([](int sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    });
    // Each event goes out as soon as it is written, not when the last one is acknowledged.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_timeout(2);
    // A page that stops reading is dropped by the hub; its blocked write ends here, which
    // is also the longest a stalled page can hold the server's stop up.
    server.set_write_timeout(2, 0);
    const std::size_t threads = WebHub::Limits{}.pages + kSpareThreads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };

    const bool loopback = IsLoopback(address);
    server.set_pre_routing_handler([loopback](const httplib::Request& req, httplib::Response& res) {
        Common(res);
        if (loopback && !LoopbackHost(req.get_header_value("Host")))
        {
            res.status = 403;
            res.set_content("Only this machine's own names reach this page.\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD")
        {
            // Read-only: nothing here drives an output or changes a setting.
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
            res.set_content("Read-only: only GET.\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Get("/status", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(m_hub.Status() + "\n", "application/json");
    });

    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
        struct Stream
        {
            std::shared_ptr<WebHub::Page> page;
            std::vector<WebHub::Event> pending;
            bool first = true;
        };
        auto stream = std::make_shared<Stream>();
        stream->page = m_hub.Open(stream->pending);
        if (!stream->page)
        {
            res.status = 503;
            res.set_content("Too many pages open.\n", "text/plain");
            return;
        }
        WebHub& hub = m_hub;
        res.set_chunked_content_provider(
            "text/event-stream",
            [&hub, stream](std::size_t, httplib::DataSink& sink) {
                if (stream->pending.empty() && !hub.Next(*stream->page, stream->pending, kKeepAlive))
                    return false;
                std::string text = stream->pending.empty() ? ": keep-alive\n\n" : "";
                // A page that lost its stream tries again after a second, not the browser's three.
                if (std::exchange(stream->first, false))
                    text = "retry: 1000\n\n" + text;
                for (const WebHub::Event& event : stream->pending)
                    text += *event;
                stream->pending.clear();
                return sink.write(text.data(), text.size());
            },
            [&hub, stream](bool) { hub.Leave(stream->page); });
    });

    server.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
        const WebAsset* asset = FindWebAsset(req.path == "/" ? "/index.html" : req.path);
        if (!asset)
        {
            res.status = 404;
            res.set_content("Not here.\n", "text/plain");
            return;
        }
        const std::string type = asset->type;
        res.set_content(reinterpret_cast<const char*>(asset->data), asset->size,
                        type.rfind("text/", 0) == 0 ? type + "; charset=utf-8" : type);
    });

    const int bound = port == 0 ? server.bind_to_any_port(address) : (server.bind_to_port(address, port) ? port : -1);
    if (bound <= 0)
        return false;
    m_port = static_cast<unsigned short>(bound);
    m_thread = std::thread([&server] { server.listen_after_bind(); });
    return true;
}

void WebServer::Stop()
{
    if (!m_thread.joinable())
        return;
    m_server->stop();
    m_thread.join();
}
