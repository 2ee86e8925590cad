// The headless server's application object: a console application with its own event loop.
#ifndef WXORVALIS_DAEMON_DAEMONAPP_H
#define WXORVALIS_DAEMON_DAEMONAPP_H

#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/evtloopsrc.h>

#include "daemon/daemonoptions.h"
#include "daemon/stopsignal.h"

class IndiMount;
class IndiPulseRunner;
class GuideDaemon;

/// Starts the server, runs the event loop until SIGINT or SIGTERM, and gives the exit status.
class OrvalisDaemonApp : public wxAppConsole, public wxEventLoopSourceHandler
{
public:
    explicit OrvalisDaemonApp(const DaemonOptions& options);
    ~OrvalisDaemonApp() override;

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    void OnEventLoopEnter(wxEventLoopBase* loop) override;

    // The stop request's pipe became readable.
    void OnReadWaiting() override;
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

private:
    // The stop's work, after the event loop has dispatched every socket it found ready
    // with the stop request.
    void FinishStop();
    // Brings the mount up before the port opens; false, with `error` in one line, when it does not.
    bool OpenMount(std::string& error);
    // Runs on the event thread, after the mount's threads have queued a notice.
    void OnMountNotice();

    DaemonOptions m_options;
    StopSignal m_stop;
    std::unique_ptr<IndiMount> m_mount;
    std::unique_ptr<IndiPulseRunner> m_mountRunner;
    std::unique_ptr<GuideDaemon> m_daemon;
    std::unique_ptr<wxEventLoopSource> m_stopSource;
    std::unique_ptr<wxEventLoopSource> m_reopenSource;
};

#endif // WXORVALIS_DAEMON_DAEMONAPP_H
