// The listener's switch-and-sleep pulse on the headless server's outputs.
#include "daemon/sleeppulserunner.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <utility>

#include "daemon/newsstream.h"
#include "daemon/stopsignal.h"
#include "server/deadline.h"
#include "server/kestrin.h"

SleepPulseRunner::SleepPulseRunner(wxKestrin& server, NewsStream& news, const StopSignal& stop)
    : m_server(server), m_news(news), m_stop(stop),
      m_timer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))
{
    m_server.SetSleeper(*this);
}

SleepPulseRunner::~SleepPulseRunner() = default;

// The runner reads the switches only while its pulse runs: those of a stop are not its own.
PulseResult SleepPulseRunner::Run(int ra, int de, bool parallel)
{
    m_spans.clear();
    m_news.AddReader(*this);
    if (parallel)
        m_server.PulseParallel(ra, de);
    else
        m_server.PulseSerial(ra, de);
    m_news.RemoveReader(*this);
    PulseResult result;
    result.outputs = std::move(m_spans);
    m_spans.clear();
    return result;
}

void SleepPulseRunner::Switch(const SwitchNews& news)
{
    const std::size_t index = OutputIndex(news.output);
    if (news.on)
    {
        m_open[index] = m_spans.size();
        m_spans.push_back(OutputSpan{news.output, news.monoUs, 0});
    }
    // An output that was on before this run began (none is, between pulses) has no span here.
    else if (m_open[index] < m_spans.size() && m_spans[m_open[index]].output == news.output)
    {
        m_spans[m_open[index]].offUs = news.monoUs;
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
