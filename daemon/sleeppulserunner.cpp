// The listener's switch-and-sleep pulse on the headless server's outputs.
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
#include "server/kestrin.h"

SleepPulseRunner::SleepPulseRunner(DaemonOutputs& outputs, wxKestrin& server)
    : m_outputs(outputs), m_server(server), m_timer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))
{
    m_server.SetSleeper(*this);
}

SleepPulseRunner::~SleepPulseRunner()
{
    if (m_timer >= 0)
        close(m_timer);
}

std::vector<OutputSpan> SleepPulseRunner::Run(int ra, int de, bool parallel)
{
    m_outputs.TakeSpans();
    if (parallel)
        m_server.PulseParallel(ra, de);
    else
        m_server.PulseSerial(ra, de);
    return m_outputs.TakeSpans();
}

void SleepPulseRunner::Sleep(unsigned long ms)
{
    if (ms == 0 || m_timer < 0)
        return;
    itimerspec when{};
    clock_gettime(CLOCK_MONOTONIC, &when.it_value);
    when.it_value = AddMilliseconds(when.it_value, static_cast<long long>(ms));
    timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &when, nullptr);
    pollfd fds[2] = {{m_timer, POLLIN, 0}, {StopSignal::ReadFd(), POLLIN, 0}};
    while (ppoll(fds, 2, nullptr, nullptr) < 0 && errno == EINTR)
    {
    }
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = read(m_timer, &expirations, sizeof expirations);
}
