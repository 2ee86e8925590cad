// The listening socket of the guide server: its clients, its time base, its guiding mode,
// the reading of a client's frames and the pulses they ask for. It reaches its log and
// outputs only through GuideOutputs, so a window and a headless server share it.
#ifndef WXORVALIS_SERVER_KESTRIN_H
#define WXORVALIS_SERVER_KESTRIN_H

#include <wx/longlong.h>
#include <wx/socket.h>

class FrameHandler;
class GuideOutputs;
class Pulse;

/// Listens for guiding clients, serves one at a time and carries out its newest frame.
class wxKestrin : public wxSocketServer
{
public:
    // Where "now" comes from; tests put a frame exactly so late by moving it.
    using Clock = wxLongLong (*)();
    // The default: milliseconds that never step, whatever is done to the wall clock.
    static wxLongLong MonotonicMillis();

    wxKestrin(GuideOutputs* outputs, const wxSockAddress& address);
    ~wxKestrin() override;

    // The front end receives the socket events, under `clientId` for client sockets, and
    // hands them to OnConnection and OnClientEvent.
    void SetClientEventHandler(wxEvtHandler& handler, int clientId);
    void OnConnection(wxSocketNotify kind);
    void OnClientEvent(wxSocketBase* client, wxSocketNotify kind);
    int GetNumClients() const { return m_numClients; }
    // Closes the served connection, if any, as a server that stops must.
    void CloseClient();
    // Takes in what the served client sent that no input event has reported yet, so that
    // a server stopping now still sees it.
    void TakeInPending();

    void SetParallel(bool parallel);
    bool IsParallel() const { return m_parallel; }
    // Every connection starts a fresh time base: its first valid frame fixes it.
    void ResetTimeBase();
    void SetClock(Clock clock);
    // Every frame taken in (run, late or invalid) goes to the handler; without one, none
    // has any effect.
    void SetFrameHandler(FrameHandler* handler);
    // The pulse that PulseParallel and PulseSerial carry out.
    void SetPulse(Pulse* pulse);
    // Whether a connection waits to be accepted, without taking it.
    bool IsClientWaiting() const;

    bool HandleINPUT(wxSocketBase* sock);
    void PulseParallel(int ra, int de);
    void PulseSerial(int ra, int de);

private:
    void AcceptClient();
    void SetUpClient(wxSocketBase* client);
    void TakeWaitingClient();

    GuideOutputs* m_outputs;
    wxLongLong m_timeBase;
    bool m_parallel;
    Clock m_clock;
    FrameHandler* m_frameHandler = nullptr;
    Pulse* m_pulse = nullptr;
    wxEvtHandler* m_clientHandler = nullptr;
    int m_clientId = wxID_ANY;
    int m_numClients = 0;
    // The toolkit reports a waiting connection once until the next accept; any further
    // report before it is one queued before a hand-over.
    bool m_refusedSinceAccept = false;
    wxSocketBase* m_client = nullptr; // the served connection, until it is lost
    unsigned m_connections = 0;
    std::size_t m_givenBack = 0; // the partial tail the served connection's last reading gave back
};

#endif // WXORVALIS_SERVER_KESTRIN_H
