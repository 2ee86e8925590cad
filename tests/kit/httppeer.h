// A raw HTTP peer of the headless server's web port, from any address of 127/8, for the
// well-behaved page and the slow, idle, huge and malformed ones alike.
#ifndef WXORVALIS_TESTS_KIT_HTTPPEER_H
#define WXORVALIS_TESTS_KIT_HTTPPEER_H

#include <chrono>
#include <string>
#include <vector>

/// One TCP connection to 127.0.0.1's web port, bound to a source address of the test's choice.
class HttpPeer
{
public:
    // `receiveBuffer` (0: the system's) is set before connecting, for a page that reads slowly.
    HttpPeer(unsigned short port, const char* from = "127.0.0.1", int receiveBuffer = 0);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    bool Connected() const { return m_connected; }
    // False once the server has closed or reset the connection (or it never connected).
    bool Send(const std::string& text);
    // What arrives until the server closes the connection, or nothing came for `quiet`.
    std::string Read(std::chrono::milliseconds quiet = std::chrono::seconds(2));
    // The server has closed the connection: a read gave its end or a reset.
    bool Closed() const { return m_closed; }
    // Waits at most `limit` for the server to close it, reading what comes meanwhile.
    bool WaitForClose(std::chrono::milliseconds limit);
    // Reads until what has come holds `text`, for at most `limit`.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit);
    const std::string& Received() const { return m_received; }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    std::string m_received;
};

// The status codes of the answers in `text`, in order.
std::vector<int> StatusCodes(const std::string& text);

// A GET of `path` naming `host`, on a connection kept open unless `close`.
std::string GetRequest(const std::string& path, const std::string& host = "127.0.0.1", bool close = false);

#endif // WXORVALIS_TESTS_KIT_HTTPPEER_H
