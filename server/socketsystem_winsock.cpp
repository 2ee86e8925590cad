// The listener's socket calls on Winsock.
#include "server/socketsystem.h"

#include <winsock2.h>

// No address reuse: on Windows it would let a second socket bind a port that one with the
// same option listens on, and which of them a client reached would be undefined.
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
