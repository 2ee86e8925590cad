// Connections: accept, refusal while busy, loss, and the client left waiting.
#include <algorithm>
#include <deque>
#include <memory>

#include <wx/socket.h>

#include "app/dialog.h"
#include "tests/kit/harness.h"

using Listener = DialogTest;

namespace
{
const char kAccepted[] = "OnServerEvent: wxSOCKET_CONNECTION\nNew client connection accepted\n\n";
const char kRefused[] = "OnServerEvent: wxSOCKET_CONNECTION\nNew client connection refused, server busy\n";
const char kClosed[] = "Closing socket.\n\n";
const char kNoPulse[] = "Ser [ms]:  RA 00000   DE 00000\n";

/// Holds back the socket events the toolkit raises, to hand them to the dialog in an order
/// of the test's choosing.
class SocketEventHold : public wxEventFilter
{
public:
    explicit SocketEventHold(wxOrvalisDialog* dialog) : m_dialog(dialog) { wxEvtHandler::AddFilter(this); }
    ~SocketEventHold() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override
    {
        if (m_releasing || event.GetEventType() != wxEVT_SOCKET)
            return Event_Skip;
        m_held.emplace_back(static_cast<wxSocketEvent*>(event.Clone()));
        return Event_Processed;
    }

    // How many events of this kind are held.
    int Holds(wxSocketNotify kind) const
    {
        return static_cast<int>(std::count_if(m_held.begin(), m_held.end(),
                                              [&](const auto& event) { return event->GetSocketEvent() == kind; }));
    }

    // Waits until the toolkit has raised an event of this kind, then has the dialog handle it.
    void Release(wxSocketNotify kind, const char* what)
    {
        const auto found = [&] {
            return std::find_if(m_held.begin(), m_held.end(),
                                [&](const auto& event) { return event->GetSocketEvent() == kind; });
        };
        if (!WaitFor(what, [&] { return Holds(kind) > 0; }))
            return;
        const auto at = found();
        const std::unique_ptr<wxSocketEvent> event = std::move(*at);
        m_held.erase(at);
        m_releasing = true;
        m_dialog->GetEventHandler()->ProcessEvent(*event);
        m_releasing = false;
    }

private:
    wxOrvalisDialog* m_dialog;
    std::deque<std::unique_ptr<wxSocketEvent>> m_held;
    bool m_releasing = false;
};
} // namespace

TEST_F(Listener, LogsAClientComingAndGoing)
{
    TestClient client(false);
    ConnectClient(client);
    EXPECT_EQ(LogSinceStart(), kAccepted);
    client.Close();
    WaitForLogEnd(kClosed);
    EXPECT_EQ(m_dialog->GetNumClients(), 0);
    // Nothing was waiting, so nothing more is logged: no accept error for a connection that never came.
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(LogSinceStart(), wxString(kAccepted) + kClosed);
}

TEST_F(Listener, RefusesASecondClientAndKeepsServingTheFirst)
{
    TestClient first(false);
    ConnectClient(first);
    TestClient second;
    WaitForLogEnd(kRefused);
    EXPECT_EQ(m_dialog->GetNumClients(), 1);
    first.Send(MakeFrame(1, 0, 0));
    WaitForLogEnd(kNoPulse);
    EXPECT_EQ(LogSinceStart(), wxString(kAccepted) + kRefused + kNoPulse);
}

TEST_F(Listener, TakesTheWaitingClientAfterTheServedOneLeaves)
{
    TestClient first(false);
    ConnectClient(first);
    TestClient waiting;
    WaitForLogEnd(kRefused);
    // Sent while it waits: taken in once it is accepted.
    waiting.Send(MakeFrame(1, 0, 0));
    first.Close();
    WaitForLogEnd(wxString(kClosed) + kAccepted + kNoPulse);
    EXPECT_EQ(m_dialog->GetNumClients(), 1);

    // And the server still hears of clients that come later.
    waiting.Close();
    WaitForLogEnd(kClosed);
    TestClient later(false);
    ConnectClient(later);
    EXPECT_TRUE(LogText().EndsWith(wxString(kClosed) + kAccepted));
}

TEST_F(Listener, AcceptsAndLosesAWaitingClientThatGaveUp)
{
    TestClient first(false);
    ConnectClient(first);
    TestClient waiting;
    WaitForLogEnd(kRefused);
    waiting.Close();
    first.Close();
    WaitForLogEnd(wxString(kClosed) + kAccepted + kClosed);
    EXPECT_EQ(m_dialog->GetNumClients(), 0);
    TestClient later(false);
    ConnectClient(later);
}

TEST_F(Listener, AHandOverLogsEachClientOnceWhateverTheOrderOfItsEvents)
{
    // The waiting client's connection event, handed over at each place among the served
    // client's last input and loss and the taken client's input and loss.
    const wxString servedLine = SerialLine(1, 0);
    const wxString takenLine = SerialLine(2, 0);
    const wxString handOver = wxString(kClosed) + kAccepted + takenLine + kClosed;
    const struct
    {
        int connectionAt;
        wxString log;
    } cases[] = {
        {0, kRefused + servedLine + handOver},
        {1, servedLine + kRefused + handOver},
        // Queued before the loss that took its client: it tells of nothing any more.
        {2, servedLine + handOver},
        {3, servedLine + handOver},
        {4, servedLine + handOver},
    };
    for (const auto& c : cases)
    {
        const wxString before = LogText();
        TestClient served(false);
        ConnectClient(served);
        SocketEventHold hold(m_dialog);
        TestClient waiting;
        waiting.Send(MakeFrame(1, 2, 0));
        int step = 0;
        const auto connectionIfDue = [&] {
            if (step++ == c.connectionAt)
                hold.Release(wxSOCKET_CONNECTION, "the waiting client's connection event");
        };
        connectionIfDue();
        served.Send(MakeFrame(1, 1, 0));
        hold.Release(wxSOCKET_INPUT, "the served client's input");
        connectionIfDue();
        served.Close();
        hold.Release(wxSOCKET_LOST, "the served client's loss");
        connectionIfDue();
        hold.Release(wxSOCKET_INPUT, "the taken client's input");
        connectionIfDue();
        waiting.Close();
        hold.Release(wxSOCKET_LOST, "the taken client's loss");
        connectionIfDue();
        PumpFor(std::chrono::milliseconds(100));
        EXPECT_EQ(LogText().Mid(before.length()).ToStdString(), (kAccepted + c.log).ToStdString())
            << "connection event at " << c.connectionAt;
        EXPECT_EQ(m_dialog->GetNumClients(), 0);
    }
}

TEST_F(Listener, AThirdClientAfterAHandOverIsRefusedOnce)
{
    TestClient served(false);
    ConnectClient(served);
    const wxString before = LogText();
    SocketEventHold hold(m_dialog);
    TestClient waiting;
    // Raised before the loss hands the waiting client over; the third client's own event
    // comes after that accept, with the third client waiting when either is handled.
    WaitFor("the waiting client's connection", [&] { return hold.Holds(wxSOCKET_CONNECTION) == 1; });
    served.Close();
    hold.Release(wxSOCKET_LOST, "the served client's loss");
    TestClient third;
    WaitFor("the third client's connection", [&] { return hold.Holds(wxSOCKET_CONNECTION) == 2; });
    hold.Release(wxSOCKET_CONNECTION, "the waiting client's connection event");
    hold.Release(wxSOCKET_CONNECTION, "the third client's connection event");
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(LogText().Mid(before.length()).ToStdString(),
              (wxString(kClosed) + kAccepted + kRefused).ToStdString());
    EXPECT_EQ(m_dialog->GetNumClients(), 1);
}
