// The listener's socket calls on Winsock.
#include "server/socketsystem.h"

#include <winsock2.h>

#include <wx/apptrait.h>
// The toolkit's socket manager is not public; its headers come with the toolkit's build
// (scripts/build-windows.sh), from the same source as the library.
#include <wx/private/socket.h>

namespace
{
/// The toolkit's own socket manager, except that a listening socket is made exclusive
/// before it binds: the toolkit installs a socket's callback as it creates it, between
/// the socket call and the bind, and has no other moment to set an option in.
class ExclusiveListeners : public wxSocketManager
{
public:
    explicit ExclusiveListeners(wxSocketManager& toolkit) : m_toolkit(toolkit) {}

    bool OnInit() override { return m_toolkit.OnInit(); }
    void OnExit() override { m_toolkit.OnExit(); }
    wxSocketImpl* CreateSocket(wxSocketBase& socket) override { return m_toolkit.CreateSocket(socket); }
    void Install_Callback(wxSocketImpl* socket, wxSocketNotify event) override
    {
        if (socket->IsServer() && !IsBound(socket->m_fd))
        {
            BOOL on = TRUE;
            ::setsockopt(socket->m_fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
        }
        m_toolkit.Install_Callback(socket, event);
    }
    void Uninstall_Callback(wxSocketImpl* socket, wxSocketNotify event) override
    {
        m_toolkit.Uninstall_Callback(socket, event);
    }

private:
    static bool IsBound(wxSOCKET_T s)
    {
        sockaddr_storage local{};
        int length = sizeof local;
        return ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    }

    wxSocketManager& m_toolkit;
};
} // namespace

// Before any socket or address exists, the default manager is the toolkit's own: the
// console traits hand it out without an application object.
void SocketSystem::Prepare()
{
    wxConsoleAppTraits traits;
    static ExclusiveListeners manager(*traits.GetSocketManager());
    wxAppTraits::SetDefaultSocketManager(&manager);
}

// SO_EXCLUSIVEADDRUSE (see Prepare) and no address reuse: on Windows reuse would let a
// second socket bind a port that one with the same option listens on, and which of them
// a client reached would be undefined.
wxSocketFlags SocketSystem::ListenFlags()
{
    return wxSOCKET_NONE;
}

// Winsock's listening socket is readable while a connection waits, as a POSIX one is.
bool SocketSystem::IsConnectionWaiting(wxSOCKET_T listener)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    timeval now{0, 0};
    return ::select(0, &readable, nullptr, nullptr, &now) == 1;
}

std::size_t SocketSystem::QueuedBytes(wxSOCKET_T connection)
{
    u_long queued = 0;
    if (::ioctlsocket(connection, FIONREAD, &queued) != 0)
        return 0;
    return static_cast<std::size_t>(queued);
}
