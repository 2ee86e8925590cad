// The switch-and-sleep pulse on the headless server's outputs.
#include "daemon/sleeppulserunner.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "daemon/daemonoutputs.h"
#include "daemon/stopsignal.h"
#include "server/deadline.h"

SleepPulseRunner::SleepPulseRunner(DaemonOutputs& outputs)
    : m_outputs(outputs), m_pulse(outputs, *this), m_timer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))
{
}

SleepPulseRunner::~SleepPulseRunner() = default;

std::vector<OutputSpan> SleepPulseRunner::Run(int ra, int de, bool parallel)
{
    m_outputs.TakeSpans();
    m_pulse.Run(ra, de, parallel);
    return m_outputs.TakeSpans();
}

void SleepPulseRunner::Sleep(unsigned long ms)
{
    if (ms == 0 || !m_timer.IsOpen())
        return;
    itimerspec when{};
    clock_gettime(CLOCK_MONOTONIC, &when.it_value);
    when.it_value = AddMilliseconds(when.it_value, static_cast<long long>(ms));
    timerfd_settime(m_timer.Get(), TFD_TIMER_ABSTIME, &when, nullptr);
    pollfd fds[2] = {{m_timer.Get(), POLLIN, 0}, {StopSignal::ReadFd(), POLLIN, 0}};
    while (ppoll(fds, 2, nullptr, nullptr) < 0 && errno == EINTR)
    {
    }
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = read(m_timer.Get(), &expirations, sizeof expirations);
}
