// The listening socket of the guide server: its time base, its guiding mode, the reading
// of a client's frames and the pulses they ask for.
#ifndef WXORVALIS_SERVER_KESTRIN_H
#define WXORVALIS_SERVER_KESTRIN_H

#include <wx/longlong.h>
#include <wx/socket.h>

class wxOrvalisDialog;

/// Listens for guiding clients and carries out the newest frame of the one it serves.
class wxKestrin : public wxSocketServer
{
public:
    // Where "now" comes from; tests put a frame exactly so late by moving it.
    using Clock = wxLongLong (*)();
    // How a pulse waits; a window makes its outputs' new looks visible before each wait.
    using Sleep = void (*)(unsigned long ms);
    // The default: milliseconds that never step, whatever is done to the wall clock.
    static wxLongLong MonotonicMillis();

    wxKestrin(wxOrvalisDialog* dialog, const wxSockAddress& address, wxSocketFlags flags);
    ~wxKestrin() override;

    void SetParallel(bool parallel);
    bool IsParallel() const { return m_parallel; }
    // Every connection starts a fresh time base: its first valid frame fixes it.
    void ResetTimeBase();
    void SetClock(Clock clock);
    void SetSleep(Sleep sleep);
    // Whether a connection waits to be accepted, without taking it.
    bool IsClientWaiting() const;

    bool HandleINPUT(wxSocketBase* sock);
    void PulseParallel(int ra, int de);
    void PulseSerial(int ra, int de);

private:
    void StartRa(int ra);
    void StartDe(int de);

    wxOrvalisDialog* m_dialog;
    wxLongLong m_timeBase;
    bool m_parallel;
    Clock m_clock;
    Sleep m_sleep;
};

#endif // WXORVALIS_SERVER_KESTRIN_H
