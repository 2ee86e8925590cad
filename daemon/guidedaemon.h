// The headless guide server: the window's listener and serving rules on timed outputs,
// with the log on a stream and every frame in the record.
#ifndef WXORVALIS_DAEMON_GUIDEDAEMON_H
#define WXORVALIS_DAEMON_GUIDEDAEMON_H

#include <memory>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/evtloopsrc.h>
#include <wx/timer.h>

#include "daemon/daemonoptions.h"
#include "daemon/daemonoutputs.h"
#include "daemon/failurelog.h"
#include "daemon/newsstream.h"
#include "daemon/repeatfolder.h"
#include "server/framehandler.h"

class PulseRunner;
class RecordWriter;
class SleepPulseRunner;
class StopSignal;
class WebHub;
class WebServer;
class wxKestrin;
class wxSocketBase;
class wxSocketEvent;

/// Owns the listener, serves its clients, runs each frame it reads, and tells its news to the record and the page.
class GuideDaemon : public wxEvtHandler, public FrameHandler, public wxEventLoopSourceHandler
{
public:
    // `stop` is the process's stop request, which a pulse waits on and which ends accepting.
    GuideDaemon(const DaemonOptions& options, const StopSignal& stop);
    ~GuideDaemon() override;

    // Opens the record and the port; false, with `error` in one line, when either fails.
    bool Start(std::string& error);
    // SIGHUP's pipe became readable: after a rotation the record goes on in a file at its path.
    void OnReadWaiting() override;
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}
    // Whether any line of the record could not be written.
    bool LostRecordLines() const;
    // What a pulse runner logs through.
    GuideOutputs& Outputs() { return m_outputs; }
    // Another way to carry out the frames that run; null goes back to switch and sleep.
    void SetPulseRunner(PulseRunner* runner);
    // The mount's state and its notices, for the web page.
    void ShowMount(const std::string& where, bool ready, const std::vector<std::string>& notices);
    // The web page's port once it serves (--http), else 0.
    unsigned short WebPort() const;
    // Records what the served client had sent, switches off whatever is still on, closes
    // the record and the connection. Once a stop is asked no client is accepted.
    void Stop();

    void HandleFrame(const FrameReading& reading) override;

private:
    // The listener's and its client's socket events, served by the window's steps.
    void OnServerEvent(wxSocketEvent& event);
    void OnSocketEvent(wxSocketEvent& event);
    void ServeClient(wxSocketBase* client);
    // Whether the listener may take a connection now. A connection taken during the stop
    // would be closed in the same turn of the event loop that reports its socket ready,
    // which the toolkit asserts on; and handling the served one's loss then would hand
    // the port to a waiting client before what it had sent was read.
    bool MayAccept() const;
    void RecordInvalid(const FrameReading& reading);
    // A line of the record for `reads` readings of `received` bytes, `newest` the last, and
    // the log's failure line for them, the first read at `sinceUs` by the wall clock.
    void TellInvalid(const FrameReading& newest, unsigned long reads, unsigned long long received, long long sinceUs);
    // A second after readings were first held back: they are written even when nothing
    // else comes, so the record and the log are never more than a second behind.
    void OnFoldTimer(wxTimerEvent& event);
    // A run of invalid input is over: the readings held back get their line.
    void EndInvalidRun();
    void WriteHeld();
    // Readings that a line of the record stands for (whether or not a record is kept)
    // go to the log's failure lines, which wait for their second on a timer of their own.
    // `readings` invalid readings, the last on `connection`, the first at `sinceWallUs`.
    void LogFailures(unsigned long readings, unsigned connection, long long sinceWallUs);
    void OnFailureTimer(wxTimerEvent& event);
    // `descriptors`: the process's limit of open files, which its connections stay within.
    bool StartWeb(unsigned long long descriptors, std::string& error);

    DaemonOptions m_options;
    const StopSignal& m_stop;
    // The one place the record and the page are told what became of each frame.
    NewsStream m_news;
    DaemonOutputs m_outputs;
    FailureLog m_failures;
    // The failed tries of an accept, which the listener repeats while the system refuses.
    FailureLog m_acceptFailures;
    std::unique_ptr<RecordWriter> m_record;
    std::unique_ptr<WebHub> m_web;
    std::unique_ptr<WebServer> m_webServer;
    wxKestrin* m_server = nullptr;
    std::unique_ptr<SleepPulseRunner> m_sleepRunner;
    PulseRunner* m_runner = nullptr;
    bool m_stopped = false;
    // Invalid input of one connection makes at most one line a second; the readings in
    // between are held back as a count, with the newest of them.
    RepeatFolder m_invalidRun;
    unsigned long m_heldReads = 0;
    long long m_heldSinceUs = 0; // the wall clock at the first reading held
    unsigned long long m_heldBytes = 0;
    FrameReading m_heldNewest;
    wxTimer m_foldTimer;
    wxTimer m_failureTimer;
};

#endif // WXORVALIS_DAEMON_GUIDEDAEMON_H
