// The stop request: the handler only writes one byte, which is all a signal handler may
// safely do; whoever waits polls the pipe.
#include "daemon/stopsignal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace
{
int g_pipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // Non-blocking: a full pipe already says "stop".
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);
    errno = saved;
}

timespec Add(timespec t, long long ns)
{
    ns += t.tv_nsec;
    t.tv_sec += static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    return t;
}

long long NsUntil(const timespec& deadline)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
}
} // namespace

bool StopSignal::Install()
{
    if (g_pipe[0] >= 0)
        return true;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return true;
}

int StopSignal::ReadFd()
{
    return g_pipe[0];
}

bool StopSignal::Requested()
{
    pollfd p{g_pipe[0], POLLIN, 0};
    return g_pipe[0] >= 0 && poll(&p, 1, 0) == 1;
}

void StopSignal::Sleep(unsigned long ms)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline = Add(deadline, static_cast<long long>(ms) * 1000000);
    // Even a 0 ms sleep looks at the pipe once, so a stopped pulse ends without waiting.
    for (long long left = NsUntil(deadline);; left = NsUntil(deadline))
    {
        if (left < 0)
            left = 0;
        pollfd p{g_pipe[0], POLLIN, 0};
        const timespec wait{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        const int ready = ppoll(&p, g_pipe[0] >= 0 ? 1 : 0, &wait, nullptr);
        if (ready > 0 || NsUntil(deadline) <= 0)
            return;
    }
}
