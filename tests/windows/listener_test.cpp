// The listener's hold on its port under Winsock: the option read back from its listening
// socket, and a second socket refused the port, whether it asks for reuse or not.
#include <winsock2.h>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/socket.h>

#include "server/kestrin.h"
#include "server/socketsystem.h"
#include "tests/kit/callrecorder.h"

namespace
{
int Option(wxSOCKET_T s, int name)
{
    int value = -1;
    int length = sizeof value;
    if (::getsockopt(s, SOL_SOCKET, name, reinterpret_cast<char*>(&value), &length) != 0)
        return -1;
    return value;
}

/// A listener of the program's own kind on a port of loopback that the system picks.
class OwnedPort : public testing::Test
{
protected:
    OwnedPort()
    {
        wxIPV4address address;
        address.LocalHost();
        address.Service(0);
        m_listener = new wxKestrin(&m_outputs, address);
        wxIPV4address bound;
        if (m_listener->IsOk() && m_listener->GetLocal(bound))
            m_port = bound.Service();
    }
    ~OwnedPort() override { m_listener->Destroy(); }

    CallRecorder m_outputs;
    wxKestrin* m_listener;
    unsigned short m_port = 0;
};
} // namespace

TEST_F(OwnedPort, ListensExclusivelyAndWithoutAddressReuse)
{
    ASSERT_NE(m_port, 0);
    EXPECT_EQ(Option(m_listener->GetSocket(), SO_EXCLUSIVEADDRUSE), 1);
    EXPECT_EQ(Option(m_listener->GetSocket(), SO_REUSEADDR), 0);
}

TEST_F(OwnedPort, RefusesASecondCopyOfTheListener)
{
    ASSERT_NE(m_port, 0);
    wxIPV4address same;
    same.LocalHost();
    same.Service(m_port);
    wxKestrin* second = new wxKestrin(&m_outputs, same);
    EXPECT_FALSE(second->IsOk());
    second->Destroy();
}

TEST_F(OwnedPort, RefusesASocketThatAsksForReuse)
{
    ASSERT_NE(m_port, 0);
    for (const BOOL reuse : {FALSE, TRUE})
    {
        const SOCKET other = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(other, INVALID_SOCKET);
        ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(m_port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_NE(::bind(other, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0) << "SO_REUSEADDR " << reuse;
        ::closesocket(other);
    }
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    SocketSystem::Prepare();
    wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk())
        return 2;
    return RUN_ALL_TESTS();
}
