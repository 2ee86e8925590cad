// The listening socket of the guide server: its clients, its time base, its guiding mode,
// the reading of a client's frames and the pulses they ask for. A front end's socket
// handlers serve its clients step by step through the operations here; its log and
// outputs are reached through GuideOutputs, so a window and a headless server share it.
#ifndef WXORVALIS_SERVER_KESTRIN_H
#define WXORVALIS_SERVER_KESTRIN_H

#include <cstddef>

#include <wx/longlong.h>
#include <wx/socket.h>
#include <wx/timer.h>

class FrameHandler;
class GuideOutputs;
class Sleeper;

// The ids under which the listener and its served client report to a front end's handler.
// They may equal control ids there: a handler's entry matches type and id together.
enum
{
    ID_LISTENER = 100,
    ID_CLIENT = 101
};

// The log's lines for a reading that held no valid frame (HandleINPUT's false) and for the
// outcome of an accept; the front end decides whether and how often each is written.
inline constexpr char kInputFailedLine[] = "HandleINPUT failed\n";
inline constexpr char kAcceptedLine[] = "New client connection accepted\n\n";
inline constexpr char kAcceptFailedLine[] = "Error: couldn't accept a new connection\n\n";

/// Listens for guiding clients, serves one at a time and carries out its newest frame.
class wxKestrin : public wxSocketServer
{
public:
    // Where "now" comes from; tests put a frame exactly so late by moving it.
    using Clock = wxLongLong (*)();
    // The default: milliseconds that never step, whatever is done to the wall clock.
    static wxLongLong MonotonicMillis();

    wxKestrin(GuideOutputs* dialog, const wxSockAddress& address);
    ~wxKestrin() override;
    // The toolkit deletes the listener later; from now on no retry reaches the front end.
    bool Destroy();

    // The listener's connection events go to `handler` under ID_LISTENER from now on.
    void Listen(wxEvtHandler& handler);

    // The steps of a connection event, in a front end's handler. A report queued before
    // the served client's loss may tell of a connection that the loss has since taken:
    // it is news only while a connection waits that no handler has answered.
    bool IsNewConnection() const;
    void LogServerEvent(wxSocketNotify kind);
    // Left waiting, neither accepted nor closed; it is taken when the served client leaves.
    void RefuseClient();
    // A fresh time base, then the connection taken without waiting. Null when no socket
    // came back (the system is out of descriptors, say): the listener then takes no
    // connection event for a while and tries again by itself.
    wxSocketBase* AcceptClient();
    // Whether the last accept gave no socket: a connection event now is a retry of it.
    bool IsAcceptFailing() const { return m_acceptFailing; }
    // The accepted client's events go to `handler` under ID_CLIENT, its reads never wait,
    // and it is the served connection from now on.
    void SetUpClient(wxSocketBase* client, wxEvtHandler& handler);
    // Whether a client socket's event is of the served connection, not of one closed or
    // lost before its events were handled.
    bool IsServed(const wxSocketBase* sock) const { return sock == m_client; }
    bool IsServing() const { return m_client != nullptr; }
    // The served connection was lost: logged, its socket destroyed.
    void LoseClient(wxSocketBase* client);
    // The toolkit reports a connection left waiting only once and then stays silent until
    // the next accept: after a loss, the client that waits, accepted as a connection
    // event would have it. Null when none waits.
    wxSocketBase* TakeWaitingClient();
    // The connections accepted so far; the served one is the last.
    unsigned GetConnections() const { return m_connections; }
    // Closes the served connection, if any, as a server that stops must.
    void CloseClient();
    // Takes in what the served client sent that no input event has reported yet, so that
    // a server stopping now still sees it.
    void TakeInPending();

    void SetParallel(bool parallel);
    bool IsParallel() const { return m_parallel; }
    void SetClock(Clock clock);
    // How the pulses wait: it must be set before a frame runs, and outlive the listener's use.
    void SetSleeper(Sleeper& sleeper);
    // With a handler, every reading goes to it and the handler carries out the frames
    // that run; without one, they run here as the guiding mode says.
    void SetFrameHandler(FrameHandler* handler);

    // Reads what the client sent and carries out its newest complete frame, unless late;
    // false when it took in no valid frame.
    bool HandleINPUT(wxSocketBase* sock);
    // Return when the pulse is over: both axes overlapped, or RA first.
    void PulseParallel(int ra, int de);
    void PulseSerial(int ra, int de);

private:
    // Every connection starts a fresh time base: its first valid frame fixes it.
    void ResetTimeBase();
    bool IsClientWaiting() const;
    wxSocketBase* TakeConnection();
    // A connection event as the toolkit would send it, for the next try of a failed accept.
    void OnRetry(wxTimerEvent& event);
    // The output that the length's sign selects on; for 0, in parallel, the axis off.
    void StartRa(int ms);
    void StartDe(int ms);

    GuideOutputs* m_dialog;
    wxLongLong m_timeBase;
    bool m_parallel;
    Clock m_clock;
    Sleeper* m_sleeper = nullptr;
    FrameHandler* m_handler = nullptr;
    wxEvtHandler* m_events = nullptr; // where the connection events go
    // After an accept that gave no socket: every accept re-arms the toolkit's report of a
    // waiting connection, so trying at each report would spin as long as the system
    // refuses. Until the timer the reports are ignored, which leaves the toolkit silent.
    wxTimer m_retry;
    bool m_resting = false;
    bool m_acceptFailing = false;
    // What the re-arming accept of a retry took when a connection came just as it ran.
    wxSocketBase* m_taken = nullptr;
    // The toolkit reports a waiting connection once until the next accept; any further
    // report before it is one queued before a hand-over.
    bool m_refusedSinceAccept = false;
    wxSocketBase* m_client = nullptr; // the served connection, until it is lost or closed
    unsigned m_connections = 0;
    std::size_t m_givenBack = 0; // the partial tail the served connection's last reading gave back
};

#endif // WXORVALIS_SERVER_KESTRIN_H
