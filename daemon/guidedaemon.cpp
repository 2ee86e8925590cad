// The headless guide server's serving, running and recording of frames.
#include "daemon/guidedaemon.h"

#include <cstdlib>

#include <wx/socket.h>

#include "daemon/recordwriter.h"
#include "daemon/sleeppulserunner.h"
#include "daemon/stopsignal.h"
#include "server/kestrin.h"

namespace
{
enum
{
    ID_LISTENER = 100,
    ID_CLIENT = 101
};

// The log goes where the record does not: with the record on stdout, to stderr.
std::FILE* LogStream(const DaemonOptions& options)
{
    if (options.quiet)
        return nullptr;
    return options.record == "-" ? stderr : stdout;
}

int Cap(int length, int cap)
{
    if (cap == 0 || std::abs(length) <= cap)
        return length;
    return length < 0 ? -cap : cap;
}
} // namespace

wxGuideDaemon::wxGuideDaemon(const DaemonOptions& options) : m_options(options), m_outputs(LogStream(options))
{
    Bind(wxEVT_SOCKET, &wxGuideDaemon::OnServerEvent, this, ID_LISTENER);
    Bind(wxEVT_SOCKET, &wxGuideDaemon::OnSocketEvent, this, ID_CLIENT);
}

wxGuideDaemon::~wxGuideDaemon()
{
    Stop();
    // Destroy, not delete: socket events for it may still be queued.
    if (m_server)
        m_server->Destroy();
}

bool wxGuideDaemon::Start(std::string& error)
{
    if (!m_options.record.empty())
    {
        m_record = std::make_unique<RecordWriter>(m_options.record);
        if (!m_record->IsOpen())
        {
            error = "cannot write the record '" + m_options.record + "': " + m_record->Error();
            return false;
        }
    }
    wxIPV4address address;
    address.Hostname(wxString::FromUTF8(m_options.listen));
    address.Service(m_options.port);
    m_server = new wxKestrin(&m_outputs, address, wxSOCKET_REUSEADDR);
    if (!m_server->IsOk())
    {
        error = "cannot listen on " + m_options.listen + " port " + std::to_string(m_options.port);
        return false;
    }
    m_server->SetParallel(m_options.parallel);
    m_server->SetSleep(&StopSignal::Sleep);
    m_server->SetFrameHandler(this);
    m_sleepRunner = std::make_unique<SleepPulseRunner>(*m_server, m_outputs);
    m_runner = m_sleepRunner.get();

    wxIPV4address bound;
    m_server->GetLocal(bound);
    m_outputs.Log(wxString::Format("Server listening: port %u.\n\n", static_cast<unsigned>(bound.Service())));
    m_server->SetEventHandler(*this, ID_LISTENER);
    m_server->SetNotify(wxSOCKET_CONNECTION_FLAG);
    m_server->Notify(true);
    m_server->SetClientEventHandler(*this, ID_CLIENT);
    return true;
}

void wxGuideDaemon::SetPulseRunner(PulseRunner* runner)
{
    m_runner = runner ? runner : m_sleepRunner.get();
}

void wxGuideDaemon::Stop()
{
    // A pulse cut short by the stop switches its outputs off itself and records them;
    // this catches a runner that left one on.
    if (m_outputs.AnyOn())
    {
        m_outputs.StopRa();
        m_outputs.StopDe();
    }
    if (m_record)
        m_record->Close();
    if (m_server)
        m_server->CloseClient();
}

void wxGuideDaemon::OnServerEvent(wxSocketEvent& event)
{
    m_server->OnConnection(event.GetSocketEvent());
}

void wxGuideDaemon::OnSocketEvent(wxSocketEvent& event)
{
    m_server->OnClientEvent(event.GetSocket(), event.GetSocketEvent());
}

void wxGuideDaemon::HandleFrame(const TakenFrame& taken)
{
    if (taken.verdict != FrameVerdict::Run)
    {
        if (m_record)
            m_record->Write(taken, nullptr);
        return;
    }
    FrameRun run;
    run.ra = Cap(taken.frame.ra, m_options.maxPulseMs);
    run.de = Cap(taken.frame.de, m_options.maxPulseMs);
    run.capped = run.ra != taken.frame.ra || run.de != taken.frame.de;
    run.outputs = m_runner->Run(run.ra, run.de, taken.parallel);
    run.failure = m_runner->LastFailure();
    run.stopped = StopSignal::Requested();
    if (m_record)
        m_record->Write(taken, &run);
}
