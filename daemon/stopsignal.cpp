// The stop request: whoever waits polls its signal pipe.
#include "daemon/stopsignal.h"

#include <poll.h>
#include <signal.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "daemon/signalpipe.h"

namespace
{
SignalPipe g_stop;
// A poll time-out is allowed a slack of 0.1 % of its length (1 ms in a second's pulse);
// a timer fd fires on time, and polling it beside the pipe still wakes at a stop.
int g_timer = -1;
} // namespace

bool StopSignal::Install()
{
    if (g_stop.IsInstalled())
        return true;
    g_timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    return g_timer >= 0 && g_stop.Install({SIGINT, SIGTERM});
}

int StopSignal::ReadFd()
{
    return g_stop.ReadFd();
}

bool StopSignal::Requested()
{
    pollfd p{g_stop.ReadFd(), POLLIN, 0};
    return g_stop.IsInstalled() && poll(&p, 1, 0) == 1;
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
    pollfd fds[2] = {{g_timer, POLLIN, 0}, {g_stop.ReadFd(), POLLIN, 0}};
    while (ppoll(fds, 2, nullptr, nullptr) < 0 && errno == EINTR)
        ;
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = read(g_timer, &expirations, sizeof expirations);
}
