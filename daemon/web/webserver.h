// The headless server's web page over HTTP: the page and its pictures, the event stream
// and the status, read-only, on threads of their own so that a pulse never serves a page.
#ifndef WXORVALIS_DAEMON_WEB_WEBSERVER_H
#define WXORVALIS_DAEMON_WEB_WEBSERVER_H

#include <memory>
#include <string>
#include <thread>

namespace httplib
{
class Server;
}
class WebHub;

/// Serves GET /, its assets, /events (Server-Sent Events) and /status from a WebHub.
class WebServer
{
public:
    explicit WebServer(WebHub& hub);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds `address` and `port` (0: the system picks) and starts serving; false when the
    // port cannot be had.
    bool Start(const std::string& address, unsigned short port);
    unsigned short Port() const { return m_port; }
    // The hub must be closed first, or the event streams hold the stop up.
    void Stop();

private:
    WebHub& m_hub;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    unsigned short m_port = 0;
};

#endif // WXORVALIS_DAEMON_WEB_WEBSERVER_H
