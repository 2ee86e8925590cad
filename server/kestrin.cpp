// The listening socket of the guide server: serving its clients and reading their frames.
#include "server/kestrin.h"

#include <chrono>

#include <wx/intl.h>

#include "server/clocks.h"
#include "server/framehandler.h"
#include "server/framereader.h"
#include "server/guideoutputs.h"
#include "server/socketsystem.h"

namespace
{
// The ids of the listener's and its clients' socket events on the front end's handler.
// They may equal control ids there: a binding matches type and id together.
enum
{
    ID_LISTENER = 100,
    ID_CLIENT = 101
};
} // namespace

wxKestrin::wxKestrin(GuideOutputs* outputs, const wxSockAddress& address)
    : wxSocketServer(address, SocketSystem::ListenFlags()), m_outputs(outputs), m_timeBase(0), m_parallel(false),
      m_clock(&wxKestrin::MonotonicMillis)
{
}

wxKestrin::~wxKestrin() = default;

void wxKestrin::Serve(wxEvtHandler& events, FrameHandler& handler)
{
    m_events = &events;
    m_handler = &handler;
    events.Bind(wxEVT_SOCKET, &wxKestrin::OnServerEvent, this, ID_LISTENER);
    events.Bind(wxEVT_SOCKET, &wxKestrin::OnSocketEvent, this, ID_CLIENT);
    SetEventHandler(events, ID_LISTENER);
    SetNotify(wxSOCKET_CONNECTION_FLAG);
    Notify(true);
}

void wxKestrin::OnServerEvent(wxSocketEvent& event)
{
    if (!m_handler->MayAccept())
        return;
    // The event may have been queued before the served client's loss, whose handler has
    // since taken the connection it tells of (TakeWaitingClient): then either nothing
    // waits, or the client that does has its own event behind this one. A line here would
    // be about a client already taken, or a second refusal of the next one.
    if (!IsClientWaiting() || (m_numClients != 0 && m_refusedSinceAccept))
        return;
    wxString text = _("OnServerEvent: ");
    text += event.GetSocketEvent() == wxSOCKET_CONNECTION ? _("wxSOCKET_CONNECTION\n") : _("Unexpected event !\n");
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
    client->SetEventHandler(*m_events, ID_CLIENT);
    client->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
    client->Notify(true);
    client->SetFlags(wxSOCKET_NOWAIT);
    m_client = client;
    m_givenBack = 0;
    ++m_numClients;
    ++m_connections;
    m_handler->OnAccepted(m_connections);
}

void wxKestrin::OnSocketEvent(wxSocketEvent& event)
{
    wxSocketBase* client = event.GetSocket();
    // Events of a connection closed or lost before they were handled tell of nothing served.
    if (client != m_client)
        return;
    switch (event.GetSocketEvent())
    {
    case wxSOCKET_INPUT:
        // Frames that arrive during the pulse wait in the socket for the next input event.
        client->SetNotify(wxSOCKET_LOST_FLAG);
        HandleINPUT(client);
        client->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
        break;
    case wxSOCKET_LOST:
        // Handling the loss would hand the port to a waiting client.
        if (m_handler->MayAccept())
            LoseClient(client);
        break;
    default:
        break;
    }
}

void wxKestrin::LoseClient(wxSocketBase* client)
{
    --m_numClients;
    m_outputs->Log(_("Closing socket.\n\n"));
    client->Notify(false);
    client->Destroy();
    m_client = nullptr;
    m_handler->OnLost();
    TakeWaitingClient();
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
    if (m_client && SocketSystem::QueuedBytes(m_client->GetSocket()) > 0)
        HandleINPUT(m_client);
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
void wxKestrin::HandleINPUT(wxSocketBase* sock)
{
    long long timeBase = m_timeBase.GetValue();
    FrameReading reading;
    reading.verdict = ReadGuideFrame(*sock, timeBase, [this] { return m_clock().GetValue(); }, reading.frame,
                                     SocketSystem::QueuedBytes(sock->GetSocket()) + Frame::kSize - 1, &reading);
    m_timeBase = timeBase;
    reading.monoUs = MonotonicMicros();
    reading.wallUs = WallMicros();
    const std::size_t read = reading.frames * Frame::kSize + reading.tailLen;
    reading.received = read > m_givenBack ? read - m_givenBack : 0;
    m_givenBack = reading.tailLen;
    reading.parallel = m_parallel;
    reading.connection = m_connections;
    m_handler->HandleFrame(reading);
}
