// The driver's one TCP connection to the guide server, opened without blocking the
// driver's event loop, and told lost as soon as the server closes it.
#ifndef WXORVALIS_INDIDRIVER_GUIDEPORTLINK_H
#define WXORVALIS_INDIDRIVER_GUIDEPORTLINK_H

#include <chrono>
#include <string>

/// A non-blocking IPv4 TCP socket to the guide server; closed when it goes.
class GuidePortLink
{
public:
    enum class State { Closed, Connecting, Open };

    GuidePortLink() = default;
    ~GuidePortLink();
    GuidePortLink(const GuidePortLink&) = delete;
    GuidePortLink& operator=(const GuidePortLink&) = delete;

    // Starts connecting. False, with the cause in `error`, when that fails at once (a name
    // that does not resolve, a refused port on this machine).
    bool Begin(const std::string& host, unsigned port, std::string& error);
    // Waits at most `limit` for a connection begun to open or fail; on an open one, tells
    // whether the server has closed it. A failure or a loss closes the link, the cause in
    // `error`.
    State Await(std::chrono::milliseconds limit, std::string& error);
    // Writes all of `bytes` at once; a failure closes the link, the cause in `error`.
    bool Send(const std::string& bytes, std::string& error);
    void Close();

    State GetState() const { return m_state; }
    // The socket, for an event loop to watch for the server closing it; -1 when closed.
    int Fd() const { return m_fd; }

private:
    void Fail(const std::string& cause, std::string& error);

    int m_fd = -1;
    State m_state = State::Closed;
};

#endif // WXORVALIS_INDIDRIVER_GUIDEPORTLINK_H
