// The headless guide server: the window's listener and serving rules on timed outputs,
// with the log on a stream and every frame in the record.
#ifndef WXORVALIS_DAEMON_GUIDEDAEMON_H
#define WXORVALIS_DAEMON_GUIDEDAEMON_H

#include <memory>
#include <string>

#include <wx/event.h>

#include "daemon/daemonoptions.h"
#include "daemon/daemonoutputs.h"
#include "server/framehandler.h"

class PulseRunner;
class RecordWriter;
class SleepPulseRunner;
class wxKestrin;
class wxSocketEvent;

/// Owns the listener, receives its socket events, and records and runs each frame.
class wxGuideDaemon : public wxEvtHandler, public FrameHandler
{
public:
    explicit wxGuideDaemon(const DaemonOptions& options);
    ~wxGuideDaemon() override;

    // Opens the record and the port; false, with `error` in one line, when either fails.
    bool Start(std::string& error);
    // What a pulse runner logs through.
    GuideOutputs& Outputs() { return m_outputs; }
    // Another way to carry out the frames that run; null goes back to switch and sleep.
    void SetPulseRunner(PulseRunner* runner);
    // Switches off whatever is still on and closes the record.
    void Stop();

    void HandleFrame(const TakenFrame& taken) override;

private:
    void OnServerEvent(wxSocketEvent& event);
    void OnSocketEvent(wxSocketEvent& event);

    DaemonOptions m_options;
    DaemonOutputs m_outputs;
    std::unique_ptr<RecordWriter> m_record;
    wxKestrin* m_server = nullptr;
    std::unique_ptr<SleepPulseRunner> m_sleepRunner;
    PulseRunner* m_runner = nullptr;
};

#endif // WXORVALIS_DAEMON_GUIDEDAEMON_H
