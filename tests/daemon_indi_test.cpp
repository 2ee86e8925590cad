// wxorvalisd --indi from outside: the built server bridging a loopback guiding client to
// Debian's telescope simulator, watched by a second INDI client, with the record on
// standard output and the log and notices on standard error.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/kit/daemonprocess.h"
#include "tests/kit/guidewatcher.h"
#include "tests/kit/indisimulator.h"
#include "tests/kit/frames.h"
#include "tests/kit/testclient.h"
#include "tests/kit/textshape.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace
{
using Updates = std::vector<GuideWatcher::Update>;

int Find(const Updates& updates, const std::string& property, bool busy, std::size_t from = 0)
{
    for (std::size_t i = from; i < updates.size(); ++i)
        if (updates[i].property == property && (updates[i].state == IPS_BUSY) == busy)
            return static_cast<int>(i);
    return -1;
}

// The first Busy update of `property` and the first one after it that is not Busy.
std::pair<int, int> Pulse(const Updates& updates, const std::string& property)
{
    const int busy = Find(updates, property, true);
    return {busy, busy < 0 ? -1 : Find(updates, property, false, busy + 1)};
}

/// A simulated mount on its own indiserver, and wxorvalisd bridging to it.
class DaemonIndiTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_server.Start()) << "indiserver did not start"; }

    std::vector<std::string> Args(std::vector<std::string> more = {}) const
    {
        std::vector<std::string> args{"--port", "0", "--record", "-", "--indi",
                                      "localhost:" + std::to_string(m_server.Port()), "--mount",
                                      IndiSimulator::kTelescopeDevice};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // With the record on stdout the log, and so the port, is on stderr.
    static unsigned short Port(DaemonProcess& daemon)
    {
        if (!daemon.WaitForText("Server listening: port ", 2))
            return 0;
        const std::string& err = daemon.Err();
        return static_cast<unsigned short>(std::atoi(err.c_str() + err.find("Server listening: port ") + 23));
    }

    std::unique_ptr<GuideWatcher> Watch()
    {
        auto watcher = std::make_unique<GuideWatcher>(m_server.Port(), IndiSimulator::kTelescopeDevice);
        EXPECT_TRUE(watcher->Open()) << "the watching client saw no guide properties";
        return watcher;
    }

    IndiSimulator m_server;
};

TEST_F(DaemonIndiTest, AFrameBecomesAWestPulseThenASouthOneOnTheMountAndIsRecorded)
{
    DaemonProcess daemon(Args());
    TestClient client(false);
    ASSERT_TRUE(client.Connect(Port(daemon)));
    auto watcher = Watch();
    client.Send("M00012345R00150D-0040");
    ASSERT_TRUE(watcher->WaitUntil([](const Updates& u) { return Pulse(u, "NS").second >= 0; }));
    ASSERT_TRUE(daemon.WaitForText("\"verdict\":\"ran\"", 1));

    const Updates updates = watcher->Updates();
    const auto [westBusy, westDone] = Pulse(updates, "WE");
    const auto [southBusy, southDone] = Pulse(updates, "NS");
    ASSERT_GE(westBusy, 0);
    EXPECT_EQ(updates[westBusy].plus, 150);
    EXPECT_EQ(updates[westBusy].minus, 0);
    EXPECT_EQ(updates[southBusy].plus, 0);
    EXPECT_EQ(updates[southBusy].minus, 40);
    EXPECT_LT(westDone, southBusy) << "south was sent before west was reported done";

    EXPECT_NE(daemon.Err().find("Ser [ms]:  RA 00150   DE -0040"), std::string::npos) << daemon.Err();
    const std::vector<json> lines = daemon.RecordLines();
    ASSERT_EQ(lines.size(), 1u);
    const json& run = lines[0];
    EXPECT_EQ(run["carried_out"], true);
    ASSERT_EQ(run["outputs"].size(), 2u) << run.dump();
    EXPECT_EQ(run["outputs"][0]["output"], "RA+");
    EXPECT_EQ(run["outputs"][1]["output"], "DE-");
    // Sent after it was received, reported done after it was sent, DE sent after RA was done.
    EXPECT_GE(run["outputs"][0]["on_mono_us"], run["recv_mono_us"]);
    EXPECT_GT(run["outputs"][0]["off_mono_us"], run["outputs"][0]["on_mono_us"]);
    EXPECT_GE(run["outputs"][1]["on_mono_us"], run["outputs"][0]["off_mono_us"]);
    EXPECT_GT(run["outputs"][1]["off_mono_us"], run["outputs"][1]["on_mono_us"]);
}

TEST_F(DaemonIndiTest, ParallelSendsBothAxesAtOnceAndAZeroAxisNothing)
{
    DaemonProcess daemon(Args({"--parallel"}));
    TestClient client(false);
    ASSERT_TRUE(client.Connect(Port(daemon)));
    auto watcher = Watch();
    client.Send(MakeFrame(ClientStamp(), -300, 300));
    ASSERT_TRUE(watcher->WaitUntil(
        [](const Updates& u) { return Pulse(u, "WE").second >= 0 && Pulse(u, "NS").second >= 0; }));
    Updates updates = watcher->Updates();
    const int firstDone = std::min(Pulse(updates, "WE").second, Pulse(updates, "NS").second);
    EXPECT_LT(Pulse(updates, "WE").first, firstDone);
    EXPECT_LT(Pulse(updates, "NS").first, firstDone);
    EXPECT_EQ(updates[Pulse(updates, "WE").first].minus, 300);
    EXPECT_EQ(updates[Pulse(updates, "NS").first].plus, 300);
    ASSERT_TRUE(daemon.WaitForText("\"frame\":1,", 1));

    watcher->Clear();
    client.Send(MakeFrame(ClientStamp(), 0, -100));
    ASSERT_TRUE(daemon.WaitForText("\"frame\":2,", 1));
    updates = watcher->Updates();
    EXPECT_EQ(Find(updates, "WE", true), -1) << "the zero RA axis was sent a command";
    EXPECT_EQ(Find(updates, "WE", false), -1) << "the zero RA axis was sent a command";
    EXPECT_GE(Pulse(updates, "NS").first, 0);
}

struct BadOptions
{
    std::vector<std::string> args;
    const char* line;
};

TEST(DaemonIndiOptions, AnIncompleteOrMalformedMountIsABadCommandLine)
{
    const BadOptions cases[] = {
        {{"--indi", "localhost"}, "wxorvalisd: --indi and --mount go together\n"},
        {{"--mount", "Telescope Simulator"}, "wxorvalisd: --indi and --mount go together\n"},
        {{"--indi", "localhost:", "--mount", "M"}, "wxorvalisd: --indi: not a port number (1-65535) after ':': 'localhost:'\n"},
        {{"--indi", "localhost:0", "--mount", "M"}, "wxorvalisd: --indi: not a port number (1-65535) after ':': 'localhost:0'\n"},
        {{"--indi", ":7624", "--mount", "M"}, "wxorvalisd: --indi: no host name: ':7624'\n"},
        {{"--indi", "localhost", "--mount", ""}, "wxorvalisd: --mount: empty device name\n"},
    };
    for (const BadOptions& c : cases)
    {
        SCOPED_TRACE(c.line);
        DaemonProcess daemon(c.args);
        EXPECT_EQ(daemon.Wait(), 2);
        EXPECT_EQ(daemon.Err(), c.line + std::string("Try 'wxorvalisd --help' for more information.\n"));
        EXPECT_EQ(daemon.Out(), "");
    }
}

struct StartFailure
{
    const char* name;
    std::vector<std::string> drivers; // empty: nothing listens on the port
    const char* host;
    const char* device;
    const char* line;
};

TEST(DaemonIndiStart, EachFailureIsOneLineOnStderrAndExitOneBeforeThePortOpens)
{
    const StartFailure cases[] = {
        {"server unreachable", {}, "localhost", IndiSimulator::kTelescopeDevice,
         "wxorvalisd: cannot reach the INDI server localhost:"},
        {"host unknown", {}, "nosuch.invalid", IndiSimulator::kTelescopeDevice,
         "wxorvalisd: cannot resolve the INDI server's host name \"nosuch.invalid\": "},
        {"no such device", {IndiSimulator::kTelescope}, "localhost", "No Such Mount",
         "wxorvalisd: no device \"No Such Mount\" on the INDI server localhost:"},
        {"the name in another case", {IndiSimulator::kTelescope}, "localhost", "telescope simulator",
         "wxorvalisd: no device \"telescope simulator\" on the INDI server localhost:"},
        {"no guide properties", {IndiSimulator::kFocuser}, "localhost", IndiSimulator::kFocuserDevice,
         "wxorvalisd: device \"Focuser Simulator\" on the INDI server localhost:"},
    };
    for (const StartFailure& c : cases)
    {
        SCOPED_TRACE(c.name);
        IndiSimulator server(c.drivers);
        if (!c.drivers.empty())
        {
            ASSERT_TRUE(server.Start());
        }
        DaemonProcess daemon({"--port", "0", "--indi", c.host + (":" + std::to_string(server.Port())), "--mount",
                              c.device});
        EXPECT_EQ(daemon.Wait(15s), 1);
        EXPECT_EQ(daemon.Err().rfind(c.line, 0), 0u) << daemon.Err();
        EXPECT_EQ(std::count(daemon.Err().begin(), daemon.Err().end(), '\n'), 1) << daemon.Err();
        EXPECT_EQ(daemon.Out(), "") << "the port opened before the mount was ready";
        if (!c.drivers.empty() && std::string(c.device) != IndiSimulator::kFocuserDevice)
        {
            EXPECT_NE(daemon.Err().find(" (it has \"Telescope Simulator\"; names are case-sensitive)\n"),
                      std::string::npos)
                << daemon.Err();
        }
    }
}

TEST_F(DaemonIndiTest, AKilledServerIsReportedFramesMeanwhileAreNotCarriedOutAndTheBridgeReconnects)
{
    DaemonProcess daemon(Args());
    TestClient client(false);
    ASSERT_TRUE(client.Connect(Port(daemon)));
    ASSERT_TRUE(daemon.WaitForText("New client connection accepted", 2));

    client.Send(MakeFrame(ClientStamp(), 5000, 0));
    ASSERT_TRUE(daemon.WaitForText("Ser [ms]:  RA 05000", 2));
    std::this_thread::sleep_for(200ms);
    m_server.Kill();
    ASSERT_TRUE(daemon.WaitForText("wxorvalisd: lost the INDI server localhost:", 2));
    ASSERT_TRUE(daemon.WaitForText("\"frame\":1,", 1));
    client.Send(MakeFrame(ClientStamp(), 100, 0));
    ASSERT_TRUE(daemon.WaitForText("\"frame\":2,", 1));

    ASSERT_TRUE(m_server.Start());
    ASSERT_TRUE(daemon.WaitForText("is ready again", 2, 20s));
    auto watcher = Watch();
    client.Send(MakeFrame(ClientStamp(), 0, 40));
    ASSERT_TRUE(watcher->WaitUntil([](const Updates& u) { return Pulse(u, "NS").first >= 0; }));
    ASSERT_TRUE(daemon.WaitForText("\"frame\":3,", 1));

    const std::vector<json> lines = daemon.RecordLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["carried_out"], false);
    EXPECT_EQ(lines[0]["failure"], "the connection to the mount was lost during the RA pulse");
    EXPECT_EQ(lines[0]["outputs"][0]["off_mono_us"], nullptr);
    EXPECT_EQ(lines[1]["carried_out"], false);
    EXPECT_EQ(lines[1]["failure"], "the mount is not connected");
    EXPECT_EQ(lines[2]["carried_out"], true);
    // The same guiding client throughout.
    EXPECT_EQ(lines[2]["connection"], lines[0]["connection"]);
    EXPECT_EQ(daemon.Err().find("Closing socket."), std::string::npos);
    // The log says it too, on each frame's own line, and the notice has the log's stamp.
    const std::string& err = daemon.Err();
    for (const char* line :
         {" Ser [ms]:  RA 05000   DE 00000 not carried out: the connection to the mount was lost during the RA pulse\n",
          " Ser [ms]:  RA 00100   DE 00000 not carried out: the mount is not connected\n"})
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
    const std::size_t lost = err.find(" wxorvalisd: lost the INDI server localhost:");
    ASSERT_NE(lost, std::string::npos) << err;
    const std::size_t stampLength = std::string(kIsoStampShape).size();
    ASSERT_GE(lost, stampLength);
    EXPECT_TRUE(HasShape(err.substr(lost - stampLength, stampLength), kIsoStampShape)) << err;
}

TEST_F(DaemonIndiTest, ASignalMidPulseSendsAZeroLengthCommandToTheBusyAxisAndExitsZero)
{
    for (int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal);
        DaemonProcess daemon(Args());
        TestClient client(false);
        ASSERT_TRUE(client.Connect(Port(daemon)));
        auto watcher = Watch();
        client.Send(MakeFrame(ClientStamp(), 0, -5000));
        ASSERT_TRUE(watcher->WaitUntil([](const Updates& u) { return Find(u, "NS", true) >= 0; }));
        daemon.Signal(signal);
        EXPECT_EQ(daemon.Wait(), 0);
        ASSERT_TRUE(watcher->WaitUntil([](const Updates& u) {
            return std::any_of(u.begin(), u.end(), [](const GuideWatcher::Update& x) {
                return x.property == "NS" && x.plus == 0 && x.minus == 0;
            });
        })) << "no zero-length command reached the DE property";
        EXPECT_EQ(Find(watcher->Updates(), "WE", true), -1);
        const std::vector<json> lines = daemon.RecordLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["stopped"], true);
        EXPECT_EQ(lines[0]["carried_out"], false);
        EXPECT_FALSE(lines[0].contains("failure"));
    }
}
TEST_F(DaemonIndiTest, AfterTheIndiServerStallsOnlyTheCommandInFlightStartsOnTheMount)
{
    DaemonProcess daemon(Args());
    TestClient client(false);
    ASSERT_TRUE(client.Connect(Port(daemon)));
    auto watcher = Watch();
    m_server.Pause();
    client.Send(MakeFrame(ClientStamp(), 1000, 0));
    // Its length and the 3 s margin for the mount to report it done.
    ASSERT_TRUE(daemon.WaitForText("\"frame\":1,", 1, 8s));
    client.Send(MakeFrame(ClientStamp(), 1100, 0));
    ASSERT_TRUE(daemon.WaitForText("\"frame\":2,", 1));
    client.Send(MakeFrame(ClientStamp(), 1200, 300));
    ASSERT_TRUE(daemon.WaitForText("\"frame\":3,", 1));
    m_server.Resume();

    ASSERT_TRUE(watcher->WaitUntil([](const Updates& u) { return Pulse(u, "WE").second >= 0; }));
    // Commands queued behind the first would have started within milliseconds of it.
    std::this_thread::sleep_for(1000ms);
    const Updates updates = watcher->Updates();
    std::vector<double> started;
    for (const GuideWatcher::Update& u : updates)
        if (u.state == IPS_BUSY)
            started.push_back(u.property == "WE" ? u.plus : -u.minus);
    EXPECT_EQ(started, std::vector<double>{1000}) << "the mount started stale commands";

    client.Send(MakeFrame(ClientStamp(), 150, 0));
    ASSERT_TRUE(daemon.WaitForText("\"frame\":4,", 1));
    const std::vector<json> lines = daemon.RecordLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]["failure"], "the mount did not report the RA pulse done in time");
    for (int i : {1, 2})
    {
        EXPECT_EQ(lines[i]["carried_out"], false);
        EXPECT_EQ(lines[i]["failure"], "the mount has not reported the last RA pulse done");
        EXPECT_TRUE(lines[i]["outputs"].empty()) << lines[i].dump();
    }
    EXPECT_EQ(lines[3]["carried_out"], true) << "the axis stayed taken after the mount reported done";
}

TEST_F(DaemonIndiTest, AMountDisconnectedInIndiIsSaidRefusedAtOnceAndConnectedAgainWithNoXmlOnStderr)
{
    for (bool verbose : {false, true})
    {
        SCOPED_TRACE(verbose ? "--verbose" : "quiet library");
        DaemonProcess daemon(Args(verbose ? std::vector<std::string>{"--verbose"} : std::vector<std::string>{}));
        TestClient client(false);
        ASSERT_TRUE(client.Connect(Port(daemon)));
        auto watcher = Watch();
        watcher->SetSwitches("CONNECTION", {{"CONNECT", false}, {"DISCONNECT", true}});
        // The simulator still answers a guide command while disconnected, on a property
        // the bridge was told is gone: its library has a message it cannot place.
        watcher->SetNumbers("TELESCOPE_TIMED_GUIDE_WE", {{"TIMED_GUIDE_W", 300}, {"TIMED_GUIDE_E", 0}});
        ASSERT_TRUE(daemon.WaitForText("wxorvalisd: device \"Telescope Simulator\" on the INDI server localhost:" +
                                           std::to_string(m_server.Port()) + " was disconnected; reconnecting",
                                       2));
        // Within the 0.5 s before the first retry.
        client.Send(MakeFrame(ClientStamp(), 100, 0));
        ASSERT_TRUE(daemon.WaitForText("\"frame\":1,", 1, 400ms)) << "waited for the disconnected mount";
        ASSERT_TRUE(daemon.WaitForText("is ready again", 2, 10s));
        // The server tells both clients; the watcher may hear it a little after the bridge.
        EXPECT_TRUE(watcher->WaitForValue("CONNECTION.CONNECT", 1));
        client.Send(MakeFrame(ClientStamp(), 0, 40));
        ASSERT_TRUE(daemon.WaitForText("\"frame\":2,", 1));

        const std::vector<json> lines = daemon.RecordLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0]["carried_out"], false);
        EXPECT_EQ(lines[0]["failure"], "the mount is not connected");
        EXPECT_EQ(lines[1]["carried_out"], true);
        daemon.Signal(SIGTERM);
        EXPECT_EQ(daemon.Wait(), 0);
        EXPECT_EQ(daemon.Err().find("<setNumberVector") != std::string::npos, verbose) << daemon.Err();
    }
}
} // namespace
