// The listening socket of the guide server: serving its clients, reading their frames and
// carrying out the pulses they ask for.
#include "server/kestrin.h"

#include <chrono>
#include <cstdlib>

#include <wx/intl.h>

#include "server/clocks.h"
#include "server/framehandler.h"
#include "server/framereader.h"
#include "server/guideoutputs.h"
#include "server/pulseline.h"
#include "server/sleeper.h"
#include "server/socketsystem.h"

namespace
{
/// Tells the sleeper where a pulse begins and ends, whichever way it returns.
class PulseSpan
{
public:
    explicit PulseSpan(Sleeper& sleeper) : m_sleeper(sleeper) { m_sleeper.PulseBegins(); }
    ~PulseSpan() { m_sleeper.PulseEnds(); }
    PulseSpan(const PulseSpan&) = delete;
    PulseSpan& operator=(const PulseSpan&) = delete;

private:
    Sleeper& m_sleeper;
};

// How long a failed accept rests before it is tried again: a client waits at most this
// long once a descriptor frees, and a window writes at most two lines a try.
constexpr int kAcceptRetryMs = 500;

unsigned long Length(int ms)
{
    return static_cast<unsigned long>(std::abs(ms));
}
} // namespace

wxKestrin::wxKestrin(GuideOutputs* dialog, const wxSockAddress& address)
    : wxSocketServer(address, SocketSystem::ListenFlags()), m_dialog(dialog), m_timeBase(0), m_parallel(false),
      m_clock(&wxKestrin::MonotonicMillis)
{
    m_retry.Bind(wxEVT_TIMER, &wxKestrin::OnRetry, this);
}

wxKestrin::~wxKestrin() = default;

bool wxKestrin::Destroy()
{
    m_retry.Stop();
    m_events = nullptr;
    if (m_taken)
        m_taken->Destroy();
    m_taken = nullptr;
    return wxSocketServer::Destroy();
}

void wxKestrin::Listen(wxEvtHandler& handler)
{
    m_events = &handler;
    SetEventHandler(handler, ID_LISTENER);
    SetNotify(wxSOCKET_CONNECTION_FLAG);
    Notify(true);
}

bool wxKestrin::IsNewConnection() const
{
    return !m_resting && (m_taken || IsClientWaiting()) && !(m_client && m_refusedSinceAccept);
}

void wxKestrin::LogServerEvent(wxSocketNotify kind)
{
    m_dialog->Log(_("OnServerEvent: ") +
                  (kind == wxSOCKET_CONNECTION ? _("wxSOCKET_CONNECTION\n") : _("Unexpected event !\n")));
}

void wxKestrin::RefuseClient()
{
    m_dialog->Log(_("New client connection refused, server busy\n"));
    m_refusedSinceAccept = true;
}

wxSocketBase* wxKestrin::AcceptClient()
{
    ResetTimeBase();
    wxSocketBase* client = TakeConnection();
    m_acceptFailing = client == nullptr;
    if (!client)
    {
        m_resting = true;
        m_retry.StartOnce(kAcceptRetryMs);
    }
    return client;
}

wxSocketBase* wxKestrin::TakeConnection()
{
    wxSocketBase* client = m_taken ? m_taken : Accept(false);
    m_taken = nullptr;
    return client;
}

void wxKestrin::OnRetry(wxTimerEvent& /*event*/)
{
    m_resting = false;
    if (!m_events)
        return;
    // The reports were ignored since the failure, so the toolkit reports nothing until the
    // next accept: with no connection left waiting, only an accept makes it listen again.
    if (!IsClientWaiting())
    {
        m_acceptFailing = false;
        m_taken = Accept(false);
        if (!m_taken)
            return;
    }
    wxSocketEvent retry(ID_LISTENER);
    retry.m_event = wxSOCKET_CONNECTION;
    retry.m_clientData = nullptr;
    retry.SetEventObject(this);
    m_events->AddPendingEvent(retry);
}

void wxKestrin::SetUpClient(wxSocketBase* client, wxEvtHandler& handler)
{
    m_refusedSinceAccept = false;
    client->SetEventHandler(handler, ID_CLIENT);
    client->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
    client->Notify(true);
    client->SetFlags(wxSOCKET_NOWAIT);
    m_client = client;
    m_givenBack = 0;
    ++m_connections;
}

void wxKestrin::LoseClient(wxSocketBase* client)
{
    m_dialog->Log(_("Closing socket.\n\n"));
    client->Notify(false);
    client->Destroy();
    m_client = nullptr;
}

wxSocketBase* wxKestrin::TakeWaitingClient()
{
    ResetTimeBase();
    wxSocketBase* client = TakeConnection();
    if (!client)
        return nullptr;
    LogServerEvent(wxSOCKET_CONNECTION);
    m_dialog->Log(wxGetTranslation(kAcceptedLine));
    return client;
}

void wxKestrin::CloseClient()
{
    if (!m_client)
        return;
    m_client->Notify(false);
    m_client->Destroy();
    m_client = nullptr;
}

void wxKestrin::TakeInPending()
{
    // Only what the system holds: a partial tail in the toolkit's buffer was taken in already.
    if (m_client && SocketSystem::QueuedBytes(m_client->GetSocket()) > 0)
        HandleINPUT(m_client);
}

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

void wxKestrin::SetSleeper(Sleeper& sleeper)
{
    m_sleeper = &sleeper;
}

void wxKestrin::SetFrameHandler(FrameHandler* handler)
{
    m_handler = handler;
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
    return SocketSystem::IsConnectionWaiting(GetSocket());
}

// What one input event takes in is bounded by what the system holds for the socket as
// the event is handled, plus room for the partial frame an earlier event gave back, which
// waits in the toolkit's own buffer where the system does not count it. A client that
// writes faster than frames are read would otherwise keep the only thread reading for as
// long as it writes; what it sends meanwhile raises the next event instead.
bool wxKestrin::HandleINPUT(wxSocketBase* sock)
{
    long long timeBase = m_timeBase.GetValue();
    FrameReading reading;
    long long readAt = 0;
    reading.verdict = ReadGuideFrame(*sock, timeBase, [&] { return readAt = m_clock().GetValue(); }, reading.frame,
                                     SocketSystem::QueuedBytes(sock->GetSocket()) + Frame::kSize - 1, &reading);
    m_timeBase = timeBase;
    if (reading.verdict != FrameVerdict::Invalid)
        reading.latenessMs = FrameLatency(timeBase, readAt, reading.frame.stamp);
    reading.monoUs = MonotonicMicros();
    reading.wallUs = WallMicros();
    const std::size_t read = reading.frames * Frame::kSize + reading.tailLen;
    reading.received = read > m_givenBack ? read - m_givenBack : 0;
    m_givenBack = reading.tailLen;
    reading.parallel = m_parallel;
    reading.connection = m_connections;
    if (m_handler)
        m_handler->HandleFrame(reading);
    else if (reading.verdict == FrameVerdict::Run && m_parallel)
        PulseParallel(reading.frame.ra, reading.frame.de);
    else if (reading.verdict == FrameVerdict::Run)
        PulseSerial(reading.frame.ra, reading.frame.de);
    return reading.verdict != FrameVerdict::Invalid;
}

void wxKestrin::StartRa(int ms)
{
    if (ms > 0)
        m_dialog->SetRaPlus(true);
    else if (ms < 0)
        m_dialog->SetRaMinus(true);
    else
        m_dialog->StopRa();
}

void wxKestrin::StartDe(int ms)
{
    if (ms > 0)
        m_dialog->SetDePlus(true);
    else if (ms < 0)
        m_dialog->SetDeMinus(true);
    else
        m_dialog->StopDe();
}

// The switching time is deliberately not subtracted from the sleeps: a switch is made
// fast instead, so the sleeps alone time the pulse.
void wxKestrin::PulseParallel(int ra, int de)
{
    const PulseSpan span(*m_sleeper);
    m_dialog->Log(PulseLogLine(true, ra, de));
    if (ra == 0 && de == 0)
        return;
    m_sleeper->StartTiming();
    StartRa(ra);
    StartDe(de);
    // The shorter axis stops first; an axis of 0 is the shorter one and is stopped again
    // after a sleep of 0 ms, so there are always two sleeps.
    const unsigned long a = Length(ra);
    const unsigned long d = Length(de);
    if (a <= d)
    {
        m_sleeper->Sleep(a);
        m_dialog->StopRa();
        m_sleeper->Sleep(d - a);
        m_dialog->StopDe();
    }
    else
    {
        m_sleeper->Sleep(d);
        m_dialog->StopDe();
        m_sleeper->Sleep(a - d);
        m_dialog->StopRa();
    }
}

// An axis of 0 is not touched at all here, unlike in parallel.
void wxKestrin::PulseSerial(int ra, int de)
{
    const PulseSpan span(*m_sleeper);
    m_dialog->Log(PulseLogLine(false, ra, de));
    if (ra != 0)
    {
        m_sleeper->StartTiming();
        StartRa(ra);
        m_sleeper->Sleep(Length(ra));
        m_dialog->StopRa();
    }
    if (de != 0)
    {
        m_sleeper->StartTiming();
        StartDe(de);
        m_sleeper->Sleep(Length(de));
        m_dialog->StopDe();
    }
}
