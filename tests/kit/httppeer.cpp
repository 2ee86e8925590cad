// A raw HTTP peer over loopback.
#include "tests/kit/httppeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

HttpPeer::HttpPeer(unsigned short port, const char* from, int receiveBuffer)
    : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    if (receiveBuffer != 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0 &&
                  ::connect(m_fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
}

HttpPeer::~HttpPeer()
{
    ::close(m_fd);
}

bool HttpPeer::Send(const std::string& text)
{
    for (std::size_t sent = 0; m_connected && !m_closed && sent < text.size();)
    {
        const ssize_t n = ::send(m_fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            m_closed = true;
        else
            sent += static_cast<std::size_t>(n);
    }
    return m_connected && !m_closed;
}

std::string HttpPeer::Read(std::chrono::milliseconds quiet)
{
    const std::size_t before = m_received.size();
    char buffer[65536];
    pollfd p{m_fd, POLLIN, 0};
    while (m_connected && !m_closed && ::poll(&p, 1, static_cast<int>(quiet.count())) > 0)
    {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            m_closed = true;
        else
            m_received.append(buffer, static_cast<std::size_t>(n));
    }
    return m_received.substr(before);
}

bool HttpPeer::WaitForClose(std::chrono::milliseconds limit)
{
    return WaitFor({}, limit);
}

bool HttpPeer::WaitFor(const std::string& text, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto seen = [&] { return text.empty() ? m_closed : m_received.find(text) != std::string::npos; };
    char buffer[65536];
    pollfd p{m_fd, POLLIN, 0};
    while (m_connected && !m_closed && !seen())
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            m_closed = true;
        else
            m_received.append(buffer, static_cast<std::size_t>(n));
    }
    return seen();
}

std::vector<int> StatusCodes(const std::string& text)
{
    std::vector<int> codes;
    for (std::size_t at = text.find("HTTP/1."); at != std::string::npos; at = text.find("HTTP/1.", at + 1))
    {
        if (at == 0 || text.compare(at - 2, 2, "\r\n") == 0 || text.compare(at - 1, 1, "\n") == 0)
            codes.push_back(std::atoi(text.c_str() + at + 9));
    }
    return codes;
}

std::string GetRequest(const std::string& path, const std::string& host, bool close)
{
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n";
}
