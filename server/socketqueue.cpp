// The accept queue and the receive queue, asked of the system without waiting.
#include "server/socketqueue.h"

#include <wx/socket.h>

#if defined(__UNIX__)
#include <poll.h>
#include <sys/ioctl.h>
#elif defined(__WINDOWS__)
#include <winsock2.h>
#endif

bool HasWaitingConnection(const wxSocketBase& listener)
{
#if defined(__UNIX__)
    // A listening socket is readable exactly while its accept queue holds a connection.
    pollfd readable{listener.GetSocket(), POLLIN, 0};
    return ::poll(&readable, 1, 0) == 1 && (readable.revents & POLLIN) != 0;
#elif defined(__WINDOWS__)
    // Winsock's listening socket is readable the same way.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener.GetSocket(), &readable);
    timeval now{0, 0};
    return ::select(0, &readable, nullptr, nullptr, &now) == 1;
#endif
}

std::size_t QueuedBytes(const wxSocketBase& socket)
{
#if defined(__UNIX__)
    int queued = 0;
    if (::ioctl(socket.GetSocket(), FIONREAD, &queued) != 0 || queued < 0)
        return 0;
#elif defined(__WINDOWS__)
    u_long queued = 0;
    if (::ioctlsocket(socket.GetSocket(), FIONREAD, &queued) != 0)
        return 0;
#endif
    return static_cast<std::size_t>(queued);
}
