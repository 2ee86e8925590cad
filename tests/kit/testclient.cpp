// The one loopback client of the tests and benchmarks.
#include "tests/kit/testclient.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "server/frame.h"
#include "tests/kit/failure.h"

namespace
{
std::mutex& OpenGuard()
{
    static std::mutex guard;
    return guard;
}
} // namespace

sockaddr_in LoopbackAddress(unsigned short port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

sockaddr_in GuidePortAddress()
{
    return LoopbackAddress(Frame::kGuidePort);
}

std::vector<TestClient*>& TestClient::Open()
{
    static std::vector<TestClient*> open;
    return open;
}

TestClient::TestClient(bool connectNow)
{
    if (connectNow && !Connect())
        ReportFailure(__FILE__, __LINE__, "cannot connect to the guide port");
}

TestClient::~TestClient()
{
    Close();
}

bool TestClient::Connect()
{
    return Connect(Frame::kGuidePort);
}

bool TestClient::Connect(unsigned short port)
{
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const sockaddr_in address = LoopbackAddress(port);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    std::lock_guard<std::mutex> lock(OpenGuard());
    Open().push_back(this);
    return true;
}

bool TestClient::Send(const std::string& bytes)
{
    if (!IsOpen())
    {
        ReportFailure(__FILE__, __LINE__, "send on a client that is not connected");
        return false;
    }
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0)
    {
        const ssize_t n = ::send(m_fd, at, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ReportFailure(__FILE__, __LINE__,
                          "sent " + std::to_string(bytes.size() - left) + " of " + std::to_string(bytes.size()) +
                              " bytes: " + (n < 0 ? std::strerror(errno) : "nothing taken"));
            return false;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void TestClient::Close()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    std::lock_guard<std::mutex> lock(OpenGuard());
    auto& open = Open();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

void TestClient::Reset()
{
    if (m_fd < 0)
        return;
    const linger abort{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close();
}
