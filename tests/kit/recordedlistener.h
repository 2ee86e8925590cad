// The server's core alone, as the tests without a window drive it: the listener on a
// loopback port that the system picks, its frames run as pulses on outputs that record
// every call.
#ifndef WXORVALIS_TESTS_KIT_RECORDEDLISTENER_H
#define WXORVALIS_TESTS_KIT_RECORDEDLISTENER_H

#include <wx/event.h>

#include "tests/kit/callrecorder.h"

class wxKestrin;
class wxSocketBase;
class wxSocketEvent;

/// Owns the listener and serves its clients with the window's socket handlers' steps.
class RecordedListener : public wxEvtHandler
{
public:
    // A listener that cannot be set up is reported.
    RecordedListener();
    ~RecordedListener() override;
    RecordedListener(const RecordedListener&) = delete;
    RecordedListener& operator=(const RecordedListener&) = delete;

    wxKestrin& Server() { return *m_server; }
    unsigned short Port() const { return m_port; }
    CallRecorder& Recorder() { return m_recorder; }
    int GetNumClients() const { return m_numClients; }

private:
    void OnServerEvent(wxSocketEvent& event);
    void OnSocketEvent(wxSocketEvent& event);
    void Serve(wxSocketBase* client);

    CallRecorder m_recorder;
    wxKestrin* m_server = nullptr;
    unsigned short m_port = 0;
    int m_numClients = 0;
};

#endif // WXORVALIS_TESTS_KIT_RECORDEDLISTENER_H
