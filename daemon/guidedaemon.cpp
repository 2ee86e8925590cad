// The headless guide server's serving, running and recording of frames.
#include "daemon/guidedaemon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <wx/socket.h>

#include "daemon/ownedfd.h"
#include "daemon/listenhint.h"
#include "daemon/recordwriter.h"
#include "daemon/reopensignal.h"
#include "daemon/sleeppulserunner.h"
#include "daemon/stopsignal.h"
#include "daemon/web/webhub.h"
#include "daemon/web/webserver.h"
#include "server/clocks.h"
#include "server/kestrin.h"

namespace
{
// The log goes where the record does not: with the record on stdout, to stderr.
std::FILE* LogStream(const DaemonOptions& options)
{
    if (options.quiet)
        return nullptr;
    return options.record == "-" ? stderr : stdout;
}

// The toolkit's listener keeps the system's reason to itself. Binding a plain socket the
// same way (with address reuse, as the listener asks) gives it; this runs only after the
// listener failed, so it cannot take the port from it. Empty when the cause has gone;
// otherwise ": " and the reason, and what to do about it.
std::string ListenFailure(const std::string& address, unsigned short port, const ListenHint& hint)
{
    const OwnedFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.IsOpen())
        return std::string(": ") + std::strerror(errno);
    const int fd = probe.Get();
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    std::string reason;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, SOMAXCONN) != 0)
    {
        const int error = errno;
        reason = std::string(": ") + std::strerror(error) +
                 hint.For(error, address, port, ListenHint::MachineAddresses());
    }
    return reason;
}

// A service's soft limit is often 1024 under a hard one far above: as many descriptors as
// may be had, for the page's connections. The limit in force after.
unsigned long long RaiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max)
    {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? ~0ULL : static_cast<unsigned long long>(limit.rlim_cur);
}

int Cap(int length, int cap)
{
    if (cap == 0 || std::abs(length) <= cap)
        return length;
    return length < 0 ? -cap : cap;
}
} // namespace

GuideDaemon::GuideDaemon(const DaemonOptions& options, const StopSignal& stop)
    : m_options(options), m_stop(stop), m_outputs(LogStream(options), m_news, stop), m_failures(m_outputs),
      m_acceptFailures(m_outputs, {}, kAcceptFailedLine), m_foldTimer(this), m_failureTimer(this)
{
    Bind(wxEVT_TIMER, &GuideDaemon::OnFoldTimer, this, m_foldTimer.GetId());
    Bind(wxEVT_TIMER, &GuideDaemon::OnFailureTimer, this, m_failureTimer.GetId());
    Bind(wxEVT_SOCKET, &GuideDaemon::OnServerEvent, this, ID_LISTENER);
    Bind(wxEVT_SOCKET, &GuideDaemon::OnSocketEvent, this, ID_CLIENT);
}

GuideDaemon::~GuideDaemon()
{
    Stop();
    // Destroy, not delete: socket events for it may still be queued.
    if (m_server)
        m_server->Destroy();
}

bool GuideDaemon::Start(std::string& error)
{
    if (!m_options.record.empty())
    {
        m_record = std::make_unique<RecordWriter>(m_options.record, stderr);
        if (!m_record->IsOpen())
        {
            error = "cannot write the record '" + m_options.record + "': " + m_record->Error();
            return false;
        }
    }
    const unsigned long long descriptors = RaiseDescriptorLimit();
    if (m_options.http && !StartWeb(descriptors, error))
        return false;
    // After the page: handing news to the hub never waits, a write to the record may.
    if (m_record)
        m_news.AddReader(*m_record);
    wxIPV4address address;
    address.Hostname(wxString::FromUTF8(m_options.listen));
    address.Service(m_options.port);
    m_server = new wxKestrin(&m_outputs, address);
    if (!m_server->IsOk())
    {
        error = "cannot listen on " + m_options.listen + " port " + std::to_string(m_options.port) +
                ListenFailure(m_options.listen, m_options.port,
                              {"is another server or the window on it? stop it, or give this one --port N",
                               "--port"});
        return false;
    }
    m_server->SetParallel(m_options.parallel);
    m_server->SetFrameHandler(this);
    m_sleepRunner = std::make_unique<SleepPulseRunner>(*m_server, m_news, m_stop);
    m_runner = m_sleepRunner.get();

    wxIPV4address bound;
    m_server->GetLocal(bound);
    m_outputs.Log(wxString::Format("Server listening: port %u.\n\n", static_cast<unsigned>(bound.Service())));
    if (m_webServer)
        m_outputs.Log(wxString::Format("Web page: http://%s:%u/\n", m_options.httpAddress,
                                       static_cast<unsigned>(m_webServer->Port())));
    m_server->Listen(*this);
    return true;
}

// Before the guide port opens, so that the page has every log line from the first.
bool GuideDaemon::StartWeb(unsigned long long descriptors, std::string& error)
{
    m_web = std::make_unique<WebHub>();
    std::string lowered;
    m_webServer = std::make_unique<WebServer>(*m_web, WebServer::Limits::Within(descriptors, lowered));
    if (!lowered.empty())
        m_outputs.Log(wxString::FromUTF8("Web page: " + lowered + ".\n"));
    // From the page's own thread: the log is written on this one.
    m_webServer->SetLog([this](const std::string& line) {
        CallAfter([this, line] { m_outputs.Log(wxString::FromUTF8(line + "\n")); });
    });
    if (!m_webServer->Start(m_options.httpAddress, m_options.httpPort))
    {
        error = "cannot serve the web page on " + m_options.httpAddress + " port " +
                std::to_string(m_options.httpPort) +
                ListenFailure(m_options.httpAddress, m_options.httpPort,
                              {"is another server on it? give the page another with --http [ADDR:]PORT",
                               "--http [ADDR:]PORT"});
        return false;
    }
    m_news.AddReader(*m_web);
    m_news.Mode(ModeNews{m_options.parallel});
    // The hub takes it on its own thread: a page asking the moment the address is printed
    // must not read the default mode.
    m_web->Settle();
    return true;
}

unsigned short GuideDaemon::WebPort() const
{
    return m_webServer ? m_webServer->Port() : 0;
}

void GuideDaemon::ShowMount(const std::string& where, bool ready, const std::vector<std::string>& notices)
{
    if (!m_web)
        return;
    for (const std::string& line : notices)
        m_news.Log(LogNews{LocalIsoTime(WallMicros()) + " wxorvalisd: " + line, WallMicros()});
    m_news.Mount(MountNews{where, ready});
}

void GuideDaemon::SetPulseRunner(PulseRunner* runner)
{
    m_runner = runner ? runner : m_sleepRunner.get();
}

void GuideDaemon::OnReadWaiting()
{
    if (ReopenSignal::Take() && m_record)
        m_record->Reopen();
}

bool GuideDaemon::LostRecordLines() const
{
    return m_record && m_record->Lost() != 0;
}

void GuideDaemon::Stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    // A frame that arrived just before the signal has raised no input event yet.
    if (m_server)
        m_server->TakeInPending();
    EndInvalidRun();
    m_failureTimer.Stop();
    m_failures.Flush();
    m_acceptFailures.Flush();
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
    // The pages' streams end with the hub; only then can the server's threads be joined.
    m_news.Close();
    if (m_web)
        m_web->Close();
    if (m_webServer)
        m_webServer->Stop();
}

bool GuideDaemon::MayAccept() const
{
    return !m_stopped && !m_stop.Requested();
}

void GuideDaemon::OnServerEvent(wxSocketEvent& event)
{
    if (!MayAccept() || !m_server->IsNewConnection())
        return;
    // The listener tries a failed accept again by itself: each try is not news, and its
    // failure is written once, then once a second with a count.
    if (!m_server->IsAcceptFailing())
        m_server->LogServerEvent(event.GetSocketEvent());
    if (m_server->IsServing())
    {
        m_server->RefuseClient();
        return;
    }
    wxSocketBase* client = m_server->AcceptClient();
    if (!client)
    {
        m_acceptFailures.Add(1);
        return;
    }
    m_acceptFailures.Flush();
    m_outputs.Log(kAcceptedLine);
    ServeClient(client);
}

void GuideDaemon::ServeClient(wxSocketBase* client)
{
    m_server->SetUpClient(client, *this);
    m_news.Client(ClientNews{true, m_server->GetConnections()});
}

// Invalid input is folded into one line a second by HandleFrame, not logged for each
// false HandleINPUT.
void GuideDaemon::OnSocketEvent(wxSocketEvent& event)
{
    wxSocketBase* sock = event.GetSocket();
    if (!m_server->IsServed(sock))
        return;
    if (event.GetSocketEvent() == wxSOCKET_INPUT)
    {
        sock->SetNotify(wxSOCKET_LOST_FLAG);
        m_server->HandleINPUT(sock);
        sock->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
    }
    else if (event.GetSocketEvent() == wxSOCKET_LOST && MayAccept())
    {
        m_server->LoseClient(sock);
        EndInvalidRun();
        m_news.Client(ClientNews{false, 0});
        if (wxSocketBase* next = m_server->TakeWaitingClient())
            ServeClient(next);
    }
}

void GuideDaemon::HandleFrame(const FrameReading& reading)
{
    if (reading.verdict == FrameVerdict::Invalid)
    {
        RecordInvalid(reading);
        return;
    }
    EndInvalidRun();
    if (reading.verdict != FrameVerdict::Run)
    {
        m_news.Frame(FrameAccount{reading});
        return;
    }
    FrameRun run;
    run.ra = Cap(reading.frame.ra, m_options.maxPulseMs);
    run.de = Cap(reading.frame.de, m_options.maxPulseMs);
    run.capped = run.ra != reading.frame.ra || run.de != reading.frame.de;
    if (m_stop.Requested())
    {
        run.result.failure = "the server was stopping";
    }
    else
    {
        // The page shows the pulse under way from before it begins.
        if (m_news.HasReaders())
            m_news.Pulse(PulseNews{run.ra, run.de, reading.parallel, WallMicros()});
        run.result = m_runner->Run(run.ra, run.de, reading.parallel);
    }
    run.stopped = m_stop.Requested();
    m_news.Frame(FrameAccount{reading, &run});
}

void GuideDaemon::RecordInvalid(const FrameReading& reading)
{
    // One connection's run only: the next connection's junk starts a run of its own.
    if (m_heldReads != 0 && m_heldNewest.connection != reading.connection)
        EndInvalidRun();
    if (!m_invalidRun.Admit())
    {
        if (m_heldReads++ == 0)
            m_heldSinceUs = reading.wallUs;
        m_heldBytes += reading.received;
        m_heldNewest = reading;
        if (!m_foldTimer.IsRunning())
            m_foldTimer.StartOnce(static_cast<int>(RepeatFolder::kPeriodUs / 1000));
        return;
    }
    m_foldTimer.Stop();
    TellInvalid(reading, m_heldReads + 1, m_heldBytes + reading.received,
                m_heldReads != 0 ? m_heldSinceUs : reading.wallUs);
}

void GuideDaemon::OnFoldTimer(wxTimerEvent&)
{
    if (m_stopped)
        return;
    m_invalidRun.Flush();
    WriteHeld();
}

void GuideDaemon::LogFailures(unsigned long readings, unsigned connection, long long sinceWallUs)
{
    // The second of what waits counts from the first of it after the last line.
    if (m_failures.Add(readings, connection, sinceWallUs))
        m_failureTimer.Stop();
    else if (!m_failureTimer.IsRunning())
        m_failureTimer.StartOnce(static_cast<int>(RepeatFolder::kPeriodUs / 1000));
}

void GuideDaemon::OnFailureTimer(wxTimerEvent&)
{
    if (!m_stopped)
        m_failures.Flush();
}

void GuideDaemon::EndInvalidRun()
{
    m_foldTimer.Stop();
    m_invalidRun.End();
    WriteHeld();
}

void GuideDaemon::WriteHeld()
{
    if (m_heldReads != 0)
        TellInvalid(m_heldNewest, m_heldReads, m_heldBytes, m_heldSinceUs);
}

void GuideDaemon::TellInvalid(const FrameReading& newest, unsigned long reads, unsigned long long received,
                              long long sinceUs)
{
    m_news.Frame(FrameAccount{newest, nullptr, reads, received});
    LogFailures(reads, newest.connection, sinceUs);
    m_heldReads = 0;
    m_heldBytes = 0;
}
