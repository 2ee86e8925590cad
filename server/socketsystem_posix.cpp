// The listener's socket calls on POSIX sockets.
#include "server/socketsystem.h"

#include <poll.h>
#include <sys/ioctl.h>

// A POSIX listener owns its port as it is.
void SocketSystem::Prepare()
{
}

// Address reuse lets the program listen again at once after a quit with a client still
// connected (its side of that connection waits out TIME_WAIT); a port that another socket
// listens on is still refused.
wxSocketFlags SocketSystem::ListenFlags()
{
    return wxSOCKET_REUSEADDR;
}

// A listening socket is readable exactly while its accept queue holds a connection.
bool SocketSystem::IsConnectionWaiting(wxSOCKET_T listener)
{
    pollfd waiting{listener, POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
}

std::size_t SocketSystem::QueuedBytes(wxSOCKET_T connection)
{
    int queued = 0;
    if (::ioctl(connection, FIONREAD, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<std::size_t>(queued);
}
