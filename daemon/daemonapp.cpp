// The headless server's application object.
#include "daemon/daemonapp.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <string>

#include <systemd/sd-daemon.h>

#include <wx/evtloop.h>

#include "daemon/guidedaemon.h"
#include "daemon/indi/indimount.h"
#include "daemon/indi/indipulserunner.h"
#include "daemon/notice.h"
#include "daemon/reopensignal.h"
#include "daemon/stopsignal.h"

OrvalisDaemonApp::OrvalisDaemonApp(const DaemonOptions& options) : m_options(options)
{
}

OrvalisDaemonApp::~OrvalisDaemonApp() = default;

// The command line was parsed before the toolkit started; the toolkit's own parser would
// reject the options.
bool OrvalisDaemonApp::OnInit()
{
    return true;
}

int OrvalisDaemonApp::OnRun()
{
    // A reader gone from a pipe (`--record -` into a program that quit) must end in a
    // failure that is said, not in SIGPIPE; so must an INDI server gone away, whose client
    // library writes to its socket with write().
    if (!m_stop.Install() || !ReopenSignal::Install() || std::signal(SIGPIPE, SIG_IGN) == SIG_ERR)
    {
        std::fprintf(stderr, "wxorvalisd: cannot set up the signals: %s\n", std::strerror(errno));
        return 1;
    }
    m_daemon = std::make_unique<GuideDaemon>(m_options, m_stop);
    std::string error;
    if (!OpenMount(error) || !m_daemon->Start(error))
    {
        std::fprintf(stderr, "wxorvalisd: %s\n", error.c_str());
        return 1;
    }
    if (m_mount)
    {
        m_mountRunner = std::make_unique<IndiPulseRunner>(*m_mount, m_daemon->Outputs(), m_stop);
        m_daemon->SetPulseRunner(m_mountRunner.get());
        m_daemon->ShowMount(m_mount->Where(), m_mount->IsReady(), {});
    }
    // A stop asked for while the mount was being opened.
    if (m_stop.Requested())
        return 0;
    // The port listens and the mount, if any, is ready: a service manager waiting for the
    // server may let its clients start. Without one this does nothing.
    sd_notify(0, "READY=1");
    wxAppConsole::OnRun();
    return m_daemon->LostRecordLines() ? 1 : 0;
}

bool OrvalisDaemonApp::OpenMount(std::string& error)
{
    if (m_options.indiHost.empty())
        return true;
    m_mount = std::make_unique<IndiMount>(m_options.indiHost, m_options.indiPort, m_options.mount);
    if (!m_mount->Open(error))
        return false;
    m_mount->SetNotify([this] { CallAfter(&OrvalisDaemonApp::OnMountNotice); });
    return true;
}

void OrvalisDaemonApp::OnMountNotice()
{
    if (!m_mount)
        return;
    const std::vector<std::string> notices = m_mount->TakeNotices();
    for (const std::string& line : notices)
        SayNotice(stderr, line);
    if (m_daemon)
        m_daemon->ShowMount(m_mount->Where(), m_mount->IsReady(), notices);
}

// The toolkit also calls this with no loop, when the active one is cleared.
void OrvalisDaemonApp::OnEventLoopEnter(wxEventLoopBase* loop)
{
    if (!loop || !loop->IsMain() || m_stopSource || !m_daemon)
        return;
    m_stopSource.reset(loop->AddSourceForFD(m_stop.ReadFd(), this, wxEVENT_SOURCE_INPUT));
    m_reopenSource.reset(loop->AddSourceForFD(ReopenSignal::ReadFd(), m_daemon.get(), wxEVENT_SOURCE_INPUT));
}

// Closing a socket here, in the middle of the loop's dispatching, would leave the toolkit
// a socket that it found ready but is closed by the time it is served: it asserts.
void OrvalisDaemonApp::OnReadWaiting()
{
    m_stopSource.reset();
    m_reopenSource.reset();
    sd_notify(0, "STOPPING=1");
    CallAfter(&OrvalisDaemonApp::FinishStop);
}

void OrvalisDaemonApp::FinishStop()
{
    if (m_mount)
        m_mount->StopBusyAxes();
    m_daemon->Stop();
    ExitMainLoop();
}


int OrvalisDaemonApp::OnExit()
{
    m_daemon.reset();
    m_mountRunner.reset();
    m_mount.reset();
    return 0;
}
