// The switch-and-sleep pulse on the headless server's outputs.
#include "daemon/sleeppulserunner.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <utility>

#include "daemon/daemonoutputs.h"
#include "daemon/stopsignal.h"
#include "server/deadline.h"

SleepPulseRunner::SleepPulseRunner(DaemonOutputs& outputs, const StopSignal& stop)
    : m_outputs(outputs), m_stop(stop), m_pulse(*this, *this),
      m_timer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))
{
}

SleepPulseRunner::~SleepPulseRunner() = default;

PulseResult SleepPulseRunner::Run(int ra, int de, bool parallel)
{
    m_spans.clear();
    m_pulse.Run(ra, de, parallel);
    PulseResult result;
    result.outputs = std::move(m_spans);
    m_spans.clear();
    return result;
}

void SleepPulseRunner::Log(const wxString& text)
{
    m_outputs.Log(text);
}

void SleepPulseRunner::Switch(Output output, bool on)
{
    const std::optional<long long> at = m_outputs.SwitchAt(output, on);
    if (!at)
        return;
    const std::size_t index = OutputIndex(output);
    if (on)
    {
        m_open[index] = m_spans.size();
        m_spans.push_back(OutputSpan{output, *at, 0});
    }
    // An output that was on before this run began (none is, between pulses) has no span here.
    else if (m_open[index] < m_spans.size() && m_spans[m_open[index]].output == output)
    {
        m_spans[m_open[index]].offUs = *at;
    }
}

void SleepPulseRunner::Sleep(unsigned long ms)
{
    if (ms == 0 || !m_timer.IsOpen())
        return;
    itimerspec when{};
    clock_gettime(CLOCK_MONOTONIC, &when.it_value);
    when.it_value = AddMilliseconds(when.it_value, static_cast<long long>(ms));
    timerfd_settime(m_timer.Get(), TFD_TIMER_ABSTIME, &when, nullptr);
    pollfd fds[2] = {{m_timer.Get(), POLLIN, 0}, {m_stop.ReadFd(), POLLIN, 0}};
    while (ppoll(fds, 2, nullptr, nullptr) < 0 && errno == EINTR)
    {
    }
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = read(m_timer.Get(), &expirations, sizeof expirations);
}
