// The server's core alone, as the tests without a window drive it: the listener on a
// loopback port that the system picks, its frames run as pulses on outputs that record
// every call.
#ifndef WXORVALIS_TESTS_KIT_RECORDEDLISTENER_H
#define WXORVALIS_TESTS_KIT_RECORDEDLISTENER_H

#include <wx/event.h>

#include "server/pulse.h"
#include "server/pulseframehandler.h"
#include "tests/kit/callrecorder.h"

class wxKestrin;

/// Owns the listener and the handler its socket events are bound on, as a front end does.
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

private:
    CallRecorder m_recorder;
    Pulse m_pulse{m_recorder, m_recorder};
    PulseFrameHandler m_handler{m_recorder, m_pulse};
    wxKestrin* m_server = nullptr;
    unsigned short m_port = 0;
};

#endif // WXORVALIS_TESTS_KIT_RECORDEDLISTENER_H
