// The reopen request: the handler writes one byte; several SIGHUPs before the loop looks
// are one request.
#include "daemon/reopensignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace
{
int g_pipe[2] = {-1, -1};

void OnHangup(int)
{
    const int saved = errno;
    const char byte = 1;
    // Non-blocking: a full pipe already holds a request.
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

bool ReopenSignal::Install()
{
    if (g_pipe[0] >= 0)
        return true;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = &OnHangup;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
    return true;
}

int ReopenSignal::ReadFd()
{
    return g_pipe[0];
}

bool ReopenSignal::Take()
{
    char bytes[64];
    bool any = false;
    while (read(g_pipe[0], bytes, sizeof bytes) > 0)
        any = true;
    return any;
}
