// The guide client's one TCP connection, over POSIX sockets or Winsock, with the causes
// of failures in the same words on either system.
#ifndef WXORVALIS_TOOLS_GUIDECONNECTION_H
#define WXORVALIS_TOOLS_GUIDECONNECTION_H

#include <cstdint>
#include <string>

/// A connected, blocking TCP socket to the guide server, closed when it goes.
class GuideConnection
{
public:
    // Tries every address the host name gives, each with a bounded wait, and while one
    // refuses tries them again for up to `waitSeconds`: a server that was just started is
    // not listening yet. IsOpen() is false and `message` says why when none answers.
    GuideConnection(const std::string& host, std::uint16_t port, long waitSeconds, std::string& message);
    ~GuideConnection();
    GuideConnection(const GuideConnection&) = delete;
    GuideConnection& operator=(const GuideConnection&) = delete;

    bool IsOpen() const { return m_socket != kNone; }
    // Writes all of `bytes`, however the system splits them; false with the cause's text otherwise.
    bool SendAll(const std::string& bytes, std::string& cause);

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t m_socket = kNone;
};

#endif // WXORVALIS_TOOLS_GUIDECONNECTION_H
