// The headless server's application object.
#include "daemon/daemonapp.h"

#include <cstdio>
#include <string>

#include <wx/evtloop.h>

#include "daemon/guidedaemon.h"
#include "daemon/stopsignal.h"

wxOrvalisDaemonApp::wxOrvalisDaemonApp(const DaemonOptions& options) : m_options(options)
{
}

wxOrvalisDaemonApp::~wxOrvalisDaemonApp() = default;

// The command line was parsed before the toolkit started; the toolkit's own parser would
// reject the options.
bool wxOrvalisDaemonApp::OnInit()
{
    return true;
}

int wxOrvalisDaemonApp::OnRun()
{
    if (!StopSignal::Install())
    {
        std::fprintf(stderr, "wxorvalisd: cannot set up the stop signals\n");
        return 1;
    }
    m_daemon = std::make_unique<wxGuideDaemon>(m_options);
    std::string error;
    if (!m_daemon->Start(error))
    {
        std::fprintf(stderr, "wxorvalisd: %s\n", error.c_str());
        return 1;
    }
    wxAppConsole::OnRun();
    return 0;
}

void wxOrvalisDaemonApp::OnEventLoopEnter(wxEventLoopBase* loop)
{
    if (loop->IsMain() && !m_stopSource)
        m_stopSource.reset(loop->AddSourceForFD(StopSignal::ReadFd(), this, wxEVENT_SOURCE_INPUT));
}

void wxOrvalisDaemonApp::OnReadWaiting()
{
    m_stopSource.reset();
    m_daemon->Stop();
    ExitMainLoop();
}

int wxOrvalisDaemonApp::OnExit()
{
    m_daemon.reset();
    return 0;
}
