// The listening socket of the guide server: serving its clients and running their frames.
#include "server/kestrin.h"

#include <chrono>
#include <string>

#include <wx/intl.h>
#include <wx/utils.h>

#include "server/clocks.h"
#include "server/framehandler.h"
#include "server/framereader.h"
#include "server/guideoutputs.h"
#include "server/pulse.h"
#include "server/socketsystem.h"
#include "server/takenframe.h"

wxKestrin::wxKestrin(GuideOutputs* outputs, const wxSockAddress& address)
    : wxSocketServer(address, SocketSystem::ListenFlags()), m_outputs(outputs), m_timeBase(0), m_parallel(false),
      m_clock(&wxKestrin::MonotonicMillis)
{
}

wxKestrin::~wxKestrin() = default;

void wxKestrin::SetClientEventHandler(wxEvtHandler& handler, int clientId)
{
    m_clientHandler = &handler;
    m_clientId = clientId;
}

void wxKestrin::OnConnection(wxSocketNotify kind)
{
    // The event may have been queued before the served client's loss, whose handler has
    // since taken the connection it tells of (TakeWaitingClient): then either nothing
    // waits, or the client that does has its own event behind this one. A line here would
    // be about a client already taken, or a second refusal of the next one.
    if (!IsClientWaiting() || (m_numClients != 0 && m_refusedSinceAccept))
        return;
    wxString text = _("OnServerEvent: ");
    text += kind == wxSOCKET_CONNECTION ? _("wxSOCKET_CONNECTION\n") : _("Unexpected event !\n");
    m_outputs->Log(text);
    if (m_numClients != 0)
    {
        // Left waiting, neither accepted nor closed; it is taken when the served client leaves.
        m_outputs->Log(_("New client connection refused, server busy\n"));
        m_refusedSinceAccept = true;
        return;
    }
    AcceptClient();
}

void wxKestrin::AcceptClient()
{
    ResetTimeBase();
    wxSocketBase* client = Accept(false);
    if (!client)
    {
        m_outputs->Log(_("Error: couldn't accept a new connection\n\n"));
        return;
    }
    SetUpClient(client);
}

void wxKestrin::SetUpClient(wxSocketBase* client)
{
    m_refusedSinceAccept = false;
    m_outputs->Log(_("New client connection accepted\n\n"));
    client->SetEventHandler(*m_clientHandler, m_clientId);
    client->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
    client->Notify(true);
    client->SetFlags(wxSOCKET_NOWAIT);
    m_client = client;
    m_givenBack = 0;
    ++m_numClients;
    ++m_connections;
}

void wxKestrin::OnClientEvent(wxSocketBase* client, wxSocketNotify kind)
{
    switch (kind)
    {
    case wxSOCKET_INPUT:
        // Frames that arrive during the pulse wait in the socket for the next input event.
        client->SetNotify(wxSOCKET_LOST_FLAG);
        if (!HandleINPUT(client))
            m_outputs->Log(_("HandleINPUT failed\n"));
        client->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
        break;
    case wxSOCKET_LOST:
        --m_numClients;
        m_outputs->Log(_("Closing socket.\n\n"));
        client->Notify(false);
        client->Destroy();
        if (client == m_client)
            m_client = nullptr;
        TakeWaitingClient();
        break;
    default:
        break;
    }
}

void wxKestrin::CloseClient()
{
    if (!m_client)
        return;
    m_client->Notify(false);
    m_client->Destroy();
    m_client = nullptr;
    --m_numClients;
}

void wxKestrin::TakeInPending()
{
    // Only what the system holds: a partial tail in the toolkit's buffer was taken in already.
    if (!m_client || SocketSystem::QueuedBytes(m_client->GetSocket()) == 0)
        return;
    if (!HandleINPUT(m_client))
        m_outputs->Log(_("HandleINPUT failed\n"));
}

// The toolkit reports a connection left waiting only once and then stays silent until
// the next Accept, so without this the server would never hear of a client again.
void wxKestrin::TakeWaitingClient()
{
    ResetTimeBase();
    wxSocketBase* client = Accept(false);
    if (!client)
        return;
    m_outputs->Log(_("OnServerEvent: ") + _("wxSOCKET_CONNECTION\n"));
    SetUpClient(client);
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

void wxKestrin::SetPulse(Pulse* pulse)
{
    m_pulse = pulse;
}

void wxKestrin::SetFrameHandler(FrameHandler* handler)
{
    m_frameHandler = handler;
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

namespace
{
// What one input event may take in: what the kernel holds for the socket as the event is
// handled, plus room for the partial frame an earlier event gave back, which waits in the
// toolkit's own buffer where the kernel does not count it. A client that writes faster
// than frames are read would otherwise keep the only thread reading for as long as it
// writes; what it sends meanwhile raises the next event instead.
std::size_t TakeInLimit(wxSocketBase* sock)
{
    return SocketSystem::QueuedBytes(sock->GetSocket()) + Frame::kSize - 1;
}
} // namespace

bool wxKestrin::HandleINPUT(wxSocketBase* sock)
{
    long long timeBase = m_timeBase.GetValue();
    GuideFrame frame;
    FrameIntake intake;
    const FrameVerdict verdict = ReadGuideFrame(*sock, timeBase, [this] { return m_clock().GetValue(); }, frame,
                                                TakeInLimit(sock), m_frameHandler ? &intake : nullptr);
    m_timeBase = timeBase;
    if (m_frameHandler)
    {
        TakenFrame taken;
        taken.monoUs = MonotonicMicros();
        taken.wallUs = WallMicros();
        taken.verdict = verdict;
        taken.frame = frame;
        taken.partial = intake.frames == 0;
        taken.bytes = taken.partial ? std::string(intake.tail, intake.tailLen) : std::string(intake.last, Frame::kSize);
        const std::size_t read = intake.frames * Frame::kSize + intake.tailLen;
        taken.received = read > m_givenBack ? read - m_givenBack : 0;
        m_givenBack = intake.tailLen;
        taken.parallel = m_parallel;
        taken.connection = m_connections;
        m_frameHandler->HandleFrame(taken);
    }
    return verdict != FrameVerdict::Invalid;
}

// Kept under the names a reader of the listener looks for; the pulse is not the listener's.
void wxKestrin::PulseParallel(int ra, int de)
{
    if (m_pulse)
        m_pulse->Parallel(ra, de);
}

void wxKestrin::PulseSerial(int ra, int de)
{
    if (m_pulse)
        m_pulse->Serial(ra, de);
}
