// Times the dialog's handling of its clients' input events.
#include "tests/kit/inputtimer.h"

#include <algorithm>

#include <sys/ioctl.h>
#include <time.h>

#include <wx/socket.h>

namespace
{
std::int64_t ReadClock(clockid_t id)
{
    timespec ts{};
    ::clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
} // namespace

InputTimer::InputTimer(wxEvtHandler* dialog, std::size_t capacity)
    : m_dialog(dialog), m_calls(capacity, InputCall{0, 0, 0})
{
    wxEvtHandler::AddFilter(this);
}

InputTimer::~InputTimer()
{
    wxEvtHandler::RemoveFilter(this);
}

int InputTimer::FilterEvent(wxEvent& event)
{
    // The toolkit marks the event as seen by the filters before asking them, so handing it
    // on does not come back here; the guard only makes sure of it.
    if (m_inside || event.GetEventType() != wxEVT_SOCKET ||
        static_cast<wxSocketEvent&>(event).GetSocketEvent() != wxSOCKET_INPUT)
        return Event_Skip;
    m_socket = static_cast<wxSocketEvent&>(event).GetSocket();
    m_inside = true;
    const std::int64_t cpu0 = ReadClock(CLOCK_THREAD_CPUTIME_ID);
    const std::int64_t t0 = ReadClock(CLOCK_MONOTONIC);
    m_dialog->ProcessEvent(event);
    const std::int64_t t1 = ReadClock(CLOCK_MONOTONIC);
    const std::int64_t cpu1 = ReadClock(CLOCK_THREAD_CPUTIME_ID);
    m_inside = false;
    m_longestNs = std::max(m_longestNs, t1 - t0);
    const std::size_t i = m_count.load(std::memory_order_relaxed);
    if (i < m_calls.size())
        m_calls[i] = InputCall{t0, t1, cpu1 - cpu0};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count.store(i + 1, std::memory_order_release);
    }
    m_ended.notify_all();
    return Event_Processed;
}

bool InputTimer::WaitForCount(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_ended.wait_for(lock, limit, [&] { return Count() >= count; });
}

std::chrono::milliseconds InputTimer::Longest() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(m_longestNs));
}

int InputTimer::Queued() const
{
    int queued = -1;
    if (m_socket)
        ::ioctl(m_socket->GetSocket(), FIONREAD, &queued);
    return queued;
}
