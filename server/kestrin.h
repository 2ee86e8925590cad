// The listening socket of the guide server: its clients, its time base, its guiding mode
// and the reading of a client's frames. It writes its log lines through GuideOutputs and
// hands every reading to a FrameHandler, so a window and a headless server share it.
#ifndef WXORVALIS_SERVER_KESTRIN_H
#define WXORVALIS_SERVER_KESTRIN_H

#include <cstddef>

#include <wx/longlong.h>
#include <wx/socket.h>

class FrameHandler;
class GuideOutputs;

/// Listens for guiding clients, serves one at a time and hands each reading of its frames on.
class wxKestrin : public wxSocketServer
{
public:
    // Where "now" comes from; tests put a frame exactly so late by moving it.
    using Clock = wxLongLong (*)();
    // The default: milliseconds that never step, whatever is done to the wall clock.
    static wxLongLong MonotonicMillis();

    wxKestrin(GuideOutputs* outputs, const wxSockAddress& address);
    ~wxKestrin() override;

    // Starts serving: the socket events of the listener and of its clients are bound on
    // `events` and handled here; every reading and every accept and loss go to `handler`.
    // Both must outlive the listener's use: a front end Destroys it before they go.
    void Serve(wxEvtHandler& events, FrameHandler& handler);
    int GetNumClients() const { return m_numClients; }
    // Closes the served connection, if any, as a server that stops must.
    void CloseClient();
    // Takes in what the served client sent that no input event has reported yet, so that
    // a server stopping now still sees it.
    void TakeInPending();

    void SetParallel(bool parallel);
    bool IsParallel() const { return m_parallel; }
    void SetClock(Clock clock);

private:
    void OnServerEvent(wxSocketEvent& event);
    void OnSocketEvent(wxSocketEvent& event);
    void AcceptClient();
    void SetUpClient(wxSocketBase* client);
    void LoseClient(wxSocketBase* client);
    void TakeWaitingClient();
    // Every connection starts a fresh time base: its first valid frame fixes it.
    void ResetTimeBase();
    // Whether a connection waits to be accepted, without taking it.
    bool IsClientWaiting() const;
    // Reads what the client sent and hands the reading on.
    void HandleINPUT(wxSocketBase* sock);

    GuideOutputs* m_outputs;
    wxLongLong m_timeBase;
    bool m_parallel;
    Clock m_clock;
    FrameHandler* m_handler = nullptr;
    wxEvtHandler* m_events = nullptr;
    int m_numClients = 0;
    // The toolkit reports a waiting connection once until the next accept; any further
    // report before it is one queued before a hand-over.
    bool m_refusedSinceAccept = false;
    wxSocketBase* m_client = nullptr; // the served connection, until it is lost or closed
    unsigned m_connections = 0;
    std::size_t m_givenBack = 0; // the partial tail the served connection's last reading gave back
};

#endif // WXORVALIS_SERVER_KESTRIN_H
