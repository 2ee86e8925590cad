// Connections: accept, refusal while busy, loss, and the client left waiting.
#include "app/dialog.h"
#include "harness.h"

using Listener = DialogTest;

namespace
{
const char kAccepted[] = "OnServerEvent: wxSOCKET_CONNECTION\nNew client connection accepted\n\n";
const char kRefused[] = "OnServerEvent: wxSOCKET_CONNECTION\nNew client connection refused, server busy\n";
const char kClosed[] = "Closing socket.\n\n";
const char kNoPulse[] = "Ser [ms]:  RA 00000   DE 00000\n";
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
