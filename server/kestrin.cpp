// The listening socket of the guide server.
#include "server/kestrin.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#if defined(__UNIX__)
#include <poll.h>
#include <sys/ioctl.h>
#endif

#include <wx/utils.h>

#include "app/dialog.h"
#include "server/framereader.h"

wxKestrin::wxKestrin(wxOrvalisDialog* dialog, const wxSockAddress& address, wxSocketFlags flags)
    : wxSocketServer(address, flags), m_dialog(dialog), m_timeBase(0), m_parallel(false),
      m_clock(&wxKestrin::MonotonicMillis), m_sleep(&wxMilliSleep)
{
}

wxKestrin::~wxKestrin() = default;

void wxKestrin::SetParallel(bool parallel)
{
    m_parallel = parallel;
}

void wxKestrin::ResetTimeBase()
{
    m_timeBase = 0;
}

void wxKestrin::SetClock(Clock clock)
{
    m_clock = clock;
}

// A step of the wall clock (an NTP correction, a hand) would move every later frame's
// latency by as much. The monotonic clock counts from boot, which is also the range of a
// client's stamps (the project's own client sends its uptime), so now - stamp could be
// the 0 that means "no time base": two stamp cycles on, it never is.
wxLongLong wxKestrin::MonotonicMillis()
{
    using namespace std::chrono;
    const auto sinceBoot = duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
    return sinceBoot.count() + 2 * Frame::kStampModulus;
}

bool wxKestrin::IsClientWaiting() const
{
#if defined(__UNIX__)
    // A listening socket is readable exactly while its accept queue holds a connection.
    pollfd listener{GetSocket(), POLLIN, 0};
    return ::poll(&listener, 1, 0) == 1 && (listener.revents & POLLIN) != 0;
#else
    return true;
#endif
}

void wxKestrin::SetSleep(Sleep sleep)
{
    m_sleep = sleep;
}

namespace
{
// What one input event may take in: what the kernel holds for the socket as the event is
// handled, plus room for the partial frame an earlier event gave back, which waits in the
// toolkit's own buffer where the kernel does not count it. A client that writes faster
// than frames are read would otherwise keep the only thread reading for as long as it
// writes; what it sends meanwhile raises the next event instead.
std::size_t TakeInLimit(wxSocketBase* sock)
{
#if defined(__UNIX__)
    int queued = 0;
    if (::ioctl(sock->GetSocket(), FIONREAD, &queued) != 0 || queued < 0)
        queued = 0;
    return static_cast<std::size_t>(queued) + Frame::kSize - 1;
#else
    (void)sock;
    return kTakeAll;
#endif
}
} // namespace

bool wxKestrin::HandleINPUT(wxSocketBase* sock)
{
    long long timeBase = m_timeBase.GetValue();
    GuideFrame frame;
    const FrameVerdict verdict =
        ReadGuideFrame(*sock, timeBase, [this] { return m_clock().GetValue(); }, frame, TakeInLimit(sock));
    m_timeBase = timeBase;
    if (verdict == FrameVerdict::Invalid)
        return false;
    if (verdict == FrameVerdict::Run)
    {
        if (m_parallel)
            PulseParallel(frame.ra, frame.de);
        else
            PulseSerial(frame.ra, frame.de);
    }
    return true;
}

void wxKestrin::StartRa(int ra)
{
    if (ra > 0)
        m_dialog->SetRaPlus(true);
    else if (ra < 0)
        m_dialog->SetRaMinus(true);
    else
        m_dialog->StopRa();
}

void wxKestrin::StartDe(int de)
{
    if (de > 0)
        m_dialog->SetDePlus(true);
    else if (de < 0)
        m_dialog->SetDeMinus(true);
    else
        m_dialog->StopDe();
}

namespace
{
// The line goes out before the first switch, so its cost delays the pulse's start: the C
// library formats it in a fraction of the time of the toolkit's wide-character Format.
wxString PulseLine(const char* format, int ra, int de)
{
    char line[64];
    std::snprintf(line, sizeof line, format, ra, de);
    return wxString::FromAscii(line);
}
} // namespace

// The switching time is deliberately not subtracted from the sleeps: a switch is made
// fast instead, so the sleeps alone time the pulse.
void wxKestrin::PulseParallel(int ra, int de)
{
    m_dialog->Log(PulseLine("Par [ms]:  RA %05d  DE %05d \n", ra, de));
    if (ra == 0 && de == 0)
        return;
    StartRa(ra);
    StartDe(de);
    const int a = std::abs(ra);
    const int d = std::abs(de);
    // The shorter axis stops first; an axis of 0 is the shorter one and is stopped again
    // after a sleep of 0 ms, so there are always two sleeps.
    if (a <= d)
    {
        m_sleep(a);
        m_dialog->StopRa();
        m_sleep(d - a);
        m_dialog->StopDe();
    }
    else
    {
        m_sleep(d);
        m_dialog->StopDe();
        m_sleep(a - d);
        m_dialog->StopRa();
    }
}

void wxKestrin::PulseSerial(int ra, int de)
{
    m_dialog->Log(PulseLine("Ser [ms]:  RA %05d   DE %05d\n", ra, de));
    if (ra != 0)
    {
        StartRa(ra);
        m_sleep(std::abs(ra));
        m_dialog->StopRa();
    }
    if (de != 0)
    {
        StartDe(de);
        m_sleep(std::abs(de));
        m_dialog->StopDe();
    }
}
