// Times the dialog's handling of its clients' input events.
#ifndef WXORVALIS_TESTS_KIT_INPUTTIMER_H
#define WXORVALIS_TESTS_KIT_INPUTTIMER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include <wx/eventfilter.h>

class wxEvtHandler;
class wxSocketBase;

/// One handling of a socket-input event, in CLOCK_MONOTONIC nanoseconds.
struct InputCall
{
    std::int64_t startNs;
    std::int64_t endNs;
    std::int64_t cpuNs; // GUI thread CPU spent inside
};

/// Wraps every wxSOCKET_INPUT dispatch to the dialog: it sees the event before any handler, hands it on itself and so knows exactly when the handling ends.
class InputTimer : public wxEventFilter
{
public:
    // Keeps the first `capacity` calls for At(). The store is filled up front and never
    // reallocated, so that the GUI thread writes while another thread reads, and so that
    // it adds nothing to resident-size figures as it fills.
    explicit InputTimer(wxEvtHandler* dialog, std::size_t capacity = 0);
    ~InputTimer() override;
    int FilterEvent(wxEvent& event) override;

    // Calls ended so far, kept or not; any thread.
    std::size_t Count() const { return m_count.load(std::memory_order_acquire); }
    // Call `i` of those kept: below both Count() and the capacity; any thread.
    const InputCall& At(std::size_t i) const { return m_calls.at(i); }
    // Blocks another thread until `count` calls have ended or `limit` passed.
    bool WaitForCount(std::size_t count, std::chrono::milliseconds limit) const;
    // The GUI thread's own readings.
    std::chrono::milliseconds Longest() const;
    // What the kernel still holds for the socket of the latest input, or -1 before any.
    int Queued() const;

private:
    wxEvtHandler* m_dialog;
    std::vector<InputCall> m_calls;
    std::atomic<std::size_t> m_count{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    bool m_inside = false;
    std::int64_t m_longestNs = 0;
    wxSocketBase* m_socket = nullptr;
};

#endif // WXORVALIS_TESTS_KIT_INPUTTIMER_H
