// The stop request: the handler only writes one byte, which is all a signal handler may
// safely do; whoever waits polls the pipe.
#include "daemon/stopsignal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace
{
int g_pipe[2] = {-1, -1};
// A poll time-out is allowed a slack of 0.1 % of its length (1 ms in a second's pulse);
// a timer fd fires on time, and polling it beside the pipe still wakes at a stop.
int g_timer = -1;

void OnStopSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // Non-blocking: a full pipe already says "stop".
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

bool StopSignal::Install()
{
    if (g_pipe[0] >= 0)
        return true;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    g_timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (g_timer < 0)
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
    if (ms == 0 || g_timer < 0)
        return;
    itimerspec when{};
    clock_gettime(CLOCK_MONOTONIC, &when.it_value);
    const long long ns = when.it_value.tv_nsec + static_cast<long long>(ms % 1000) * 1000000;
    when.it_value.tv_sec += static_cast<time_t>(ms / 1000 + ns / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    timerfd_settime(g_timer, TFD_TIMER_ABSTIME, &when, nullptr);
    pollfd fds[2] = {{g_timer, POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
    while (ppoll(fds, 2, nullptr, nullptr) < 0 && errno == EINTR)
        ;
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = read(g_timer, &expirations, sizeof expirations);
}
