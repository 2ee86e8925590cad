// The tests' guiding client.
#include "testclient.h"

#include <algorithm>
#include <cstdio>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

sockaddr_in GuidePortAddress(unsigned short port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::vector<TestClient*>& TestClient::Open()
{
    static std::vector<TestClient*> open;
    return open;
}

TestClient::TestClient(bool connectNow, unsigned short port) : m_port(port)
{
    if (connectNow)
    {
        EXPECT_TRUE(Connect()) << "cannot connect to the guide port";
    }
}

TestClient::~TestClient()
{
    Close();
}

bool TestClient::Connect()
{
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = GuidePortAddress(m_port);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    Open().push_back(this);
    return true;
}

void TestClient::Send(const std::string& bytes)
{
    ASSERT_TRUE(IsOpen());
    ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

void TestClient::Close()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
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

std::string MakeFrame(unsigned stamp, int ra, int de)
{
    char frame[Frame::kBufferSize];
    std::snprintf(frame, sizeof frame, "M%08uR%05dD%05d", stamp, ra, de);
    return std::string(frame, Frame::kSize);
}

std::string SerialLine(int ra, int de)
{
    char line[64];
    std::snprintf(line, sizeof line, "Ser [ms]:  RA %05d   DE %05d\n", ra, de);
    return line;
}

