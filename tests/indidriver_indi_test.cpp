// indi_wxorvalis from outside: Debian's indiserver runs the built driver, indi_setprop
// sends it timed pulses as a guider would, and the built wxorvalisd records what arrives
// or passes it on to the telescope simulator.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/kit/childprocess.h"
#include "tests/kit/daemonprocess.h"
#include "tests/kit/guidewatcher.h"
#include "tests/kit/indisimulator.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace
{
using Clock = std::chrono::steady_clock;
using Updates = std::vector<GuideWatcher::Update>;
constexpr const char* kDevice = "wxOrvalis Guide Port";
// The watcher times the driver's reports as they reach it through indiserver: two of
// them can arrive this much closer together than the driver sent them (6 ms closer seen
// on two loaded cores).
constexpr std::chrono::milliseconds kReportJitter{20};

std::string Element(const std::string& property, const std::string& element, const std::string& value)
{
    return std::string(kDevice) + "." + property + "." + element + "=" + value;
}

// Runs indi_setprop against `port`, as a guider's one command.
void SetProp(unsigned port, const std::vector<std::string>& settings)
{
    ChildProcess::Options options;
    options.argv = {"indi_setprop", "-p", std::to_string(port)};
    options.argv.insert(options.argv.end(), settings.begin(), settings.end());
    options.searchPath = true;
    options.err = ChildProcess::Stream::Pipe;
    ChildProcess setprop(options);
    ASSERT_TRUE(setprop.WaitForExit(5s));
    EXPECT_EQ(setprop.ExitStatus(), 0) << setprop.Err();
}

// The first Busy report of `property` and its first later report in another state, whose
// state goes to `end`; nothing when it has not ended yet.
std::optional<std::pair<Clock::time_point, Clock::time_point>> BusySpan(const Updates& updates,
                                                                        const std::string& property, IPState& end)
{
    for (std::size_t i = 0; i < updates.size(); ++i)
    {
        if (updates[i].property != property || updates[i].state != IPS_BUSY)
            continue;
        for (std::size_t j = i + 1; j < updates.size(); ++j)
            if (updates[j].property == property && updates[j].state != IPS_BUSY)
            {
                end = updates[j].state;
                return std::pair{updates[i].at, updates[j].at};
            }
    }
    return std::nullopt;
}

// How long `property` was Busy; -1 ms when it has not ended yet.
std::chrono::milliseconds BusyFor(const Updates& updates, const std::string& property, IPState& end)
{
    const auto span = BusySpan(updates, property, end);
    return span ? std::chrono::duration_cast<std::chrono::milliseconds>(span->second - span->first) : -1ms;
}

// When `property` ended its first Busy spell.
std::optional<Clock::time_point> EndOf(const Updates& updates, const std::string& property, IPState& end)
{
    const auto span = BusySpan(updates, property, end);
    return span ? std::optional<Clock::time_point>(span->second) : std::nullopt;
}

bool Ended(const Updates& updates, const std::string& property)
{
    IPState end = IPS_IDLE;
    return BusyFor(updates, property, end) >= 0ms;
}

/// The driver on its own indiserver, a guide server recording, and a client watching the driver.
class IndiDriverTest : public testing::Test
{
protected:
    // Points the driver at `guidePort` and connects it.
    void Connect(unsigned guidePort)
    {
        SetProp(m_server.Port(), {Element("DEVICE_ADDRESS", "PORT", std::to_string(guidePort))});
        SetProp(m_server.Port(), {Element("CONNECTION", "CONNECT", "On")});
    }

    std::unique_ptr<DaemonProcess> StartDaemon(unsigned port)
    {
        auto daemon = std::make_unique<DaemonProcess>(std::vector<std::string>{"--port", std::to_string(port), "--record", "-"});
        EXPECT_NE(daemon->WaitForPort(2), 0);
        return daemon;
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << "indiserver did not start";
        m_daemon = StartDaemon(0);
        Connect(Port());
        // The driver is connected once the system has the connection, which the server
        // may not have taken yet: a server stopped then would reset it, not close it.
        ASSERT_TRUE(m_daemon->WaitForText("New client connection accepted", 2));
        ASSERT_TRUE(m_watcher.Open()) << "the driver's guide properties never came";
    }

    unsigned Port() { return m_daemon->WaitForPort(2); }

    IndiSimulator m_server{{WXORVALIS_INDI_DRIVER_PATH}};
    std::unique_ptr<DaemonProcess> m_daemon;
    GuideWatcher m_watcher{m_server.Port(), kDevice};
};

TEST_F(IndiDriverTest, NorthAndWestInOneCommandAreOneFrameAndEachIsOkOnceTheServerIsDoneWithIt)
{
    // The command's two elements reach the driver as two messages, which two loaded cores
    // have delivered further apart than the 5 ms pairing window: then they rightly go as
    // two frames, one after the other, and the command is given again.
    std::vector<json> lines;
    for (int attempt = 0; attempt < 3 && lines.size() != 1; ++attempt)
    {
        const std::size_t before = m_daemon->RecordLines().size();
        m_watcher.Clear();
        SetProp(m_server.Port(), {Element("TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_N", "1000"),
                                  Element("TELESCOPE_TIMED_GUIDE_WE", "TIMED_GUIDE_W", "500")});
        ASSERT_TRUE(m_watcher.WaitUntil([](const Updates& u) { return Ended(u, "NS") && Ended(u, "WE"); }, 5s));
        // West's frame is the last, alone or with north.
        for (const auto deadline = Clock::now() + 5s;; std::this_thread::sleep_for(20ms))
        {
            m_daemon->Poll();
            const std::vector<json> all = m_daemon->RecordLines();
            lines.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
            if ((!lines.empty() && lines.back()["ra"] == 500) || Clock::now() > deadline)
                break;
        }
        ASSERT_FALSE(lines.empty()) << m_daemon->Out();
        ASSERT_EQ(lines.back()["ra"], 500) << m_daemon->Out();
    }

    ASSERT_EQ(lines.size(), 1u) << m_daemon->Out();
    EXPECT_EQ(lines[0]["ra"], 500);
    EXPECT_EQ(lines[0]["de"], 1000);
    EXPECT_EQ(lines[0]["verdict"], "ran");
    ASSERT_EQ(lines[0]["outputs"].size(), 2u);
    EXPECT_EQ(lines[0]["outputs"][0]["output"], "RA+");
    EXPECT_EQ(lines[0]["outputs"][1]["output"], "DE+");

    // In series RA runs first: DE is over 1500 ms after both came.
    const Updates updates = m_watcher.Updates();
    IPState end = IPS_IDLE;
    const auto we = BusyFor(updates, "WE", end);
    EXPECT_EQ(end, IPS_OK);
    const auto ns = BusyFor(updates, "NS", end);
    EXPECT_EQ(end, IPS_OK);
    EXPECT_GE(we, 500ms - kReportJitter);
    EXPECT_LT(we, 1200ms);
    EXPECT_GE(ns, 1500ms - kReportJitter);
    EXPECT_LT(ns, 2200ms);
}

TEST_F(IndiDriverTest, NorthThenWestInTwoCommandsAreTwoFramesTheSecondAfterTheFirstIsOver)
{
    SetProp(m_server.Port(), {Element("TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_N", "1000")});
    // Two indi_setprop runs can follow each other within the pairing window, and a loaded
    // driver may take the first late: the second goes well after the driver took the first.
    ASSERT_TRUE(m_watcher.WaitUntil([](const Updates& u) {
        return std::any_of(u.begin(), u.end(), [](const GuideWatcher::Update& x) { return x.property == "NS"; });
    }));
    std::this_thread::sleep_for(50ms);
    SetProp(m_server.Port(), {Element("TELESCOPE_TIMED_GUIDE_WE", "TIMED_GUIDE_W", "500")});
    ASSERT_TRUE(m_watcher.WaitUntil([](const Updates& u) { return Ended(u, "NS") && Ended(u, "WE"); }, 5s));
    ASSERT_TRUE(m_daemon->WaitForText("\"frame\":2,"));

    const std::vector<json> lines = m_daemon->RecordLines();
    ASSERT_EQ(lines.size(), 2u) << m_daemon->Out();
    EXPECT_EQ(lines[0]["de"], 1000);
    EXPECT_EQ(lines[0]["ra"], 0);
    EXPECT_EQ(lines[1]["ra"], 500);
    EXPECT_EQ(lines[1]["de"], 0);
    EXPECT_EQ(lines[1]["verdict"], "ran");
    EXPECT_GE(lines[1]["recv_mono_us"].get<long long>(), lines[0]["outputs"][0]["off_mono_us"].get<long long>() - 2000)
        << "the second frame went while the server was still running the first";
    // West stays Busy until its own 500 ms are over on the server, after north's: timed
    // from north's end, as the second indi_setprop may take a while to start on a loaded machine.
    const Updates updates = m_watcher.Updates();
    IPState end = IPS_IDLE;
    const auto northEnds = EndOf(updates, "NS", end);
    EXPECT_EQ(end, IPS_OK);
    const auto westEnds = EndOf(updates, "WE", end);
    EXPECT_EQ(end, IPS_OK);
    ASSERT_TRUE(northEnds && westEnds);
    EXPECT_GE(*westEnds - *northEnds, 500ms - kReportJitter);
}

TEST_F(IndiDriverTest, AGuideServerThatIsNotThereIsAnAlertWithAMessageAndItsRestartIsFollowed)
{
    const unsigned port = Port();
    const std::string where = "the guide server at 127.0.0.1:" + std::to_string(port);
    m_daemon->Signal(SIGTERM);
    EXPECT_EQ(m_daemon->Wait(), 0);
    ASSERT_TRUE(m_watcher.WaitForState("CONNECTION", IPS_ALERT));
    EXPECT_TRUE(m_watcher.WaitForMessage("lost " + where + " (the server closed the connection); connecting again"))
        << testing::PrintToString(m_watcher.Messages());

    SetProp(m_server.Port(), {Element("TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_S", "100")});
    ASSERT_TRUE(m_watcher.WaitForState("TELESCOPE_TIMED_GUIDE_NS", IPS_ALERT));
    EXPECT_TRUE(m_watcher.WaitForMessage("no 100 ms pulse south: " + where + " is away; connecting again"))
        << testing::PrintToString(m_watcher.Messages());
    EXPECT_TRUE(m_watcher.WaitForValue("CONNECTION.CONNECT", 1)) << "the device let go of the guider's properties";

    m_daemon = StartDaemon(port);
    ASSERT_TRUE(m_watcher.WaitForState("CONNECTION", IPS_OK, 10s));
    EXPECT_TRUE(m_watcher.WaitForMessage("connected to " + where + " again"))
        << testing::PrintToString(m_watcher.Messages());
    SetProp(m_server.Port(), {Element("TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_S", "100")});
    ASSERT_TRUE(m_daemon->WaitForText("\"frame\":1,"));
    EXPECT_EQ(m_daemon->RecordLines()[0]["de"], -100);
    ASSERT_TRUE(m_watcher.WaitForState("TELESCOPE_TIMED_GUIDE_NS", IPS_OK));

    // CONNECT with nothing there at all is refused, and says why.
    m_daemon.reset();
    SetProp(m_server.Port(), {Element("CONNECTION", "DISCONNECT", "On")});
    SetProp(m_server.Port(), {Element("CONNECTION", "CONNECT", "On")});
    ASSERT_TRUE(m_watcher.WaitForState("CONNECTION", IPS_ALERT));
    EXPECT_TRUE(m_watcher.WaitForMessage("cannot reach " + where + ": Connection refused"))
        << testing::PrintToString(m_watcher.Messages());
}
} // namespace

namespace
{
struct Way
{
    const char* property;
    const char* element;
    const char* other; // the property's other element, sent as 0 on a direct pulse
    const char* coordinate;
};

/// The guider's way to a mount through the driver and wxorvalisd --indi, beside its direct way.
class IndiDriverChainTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << "indiserver did not start";
        m_daemon = std::make_unique<DaemonProcess>(std::vector<std::string>{
            "--port", "0", "--record", "-", "--indi", "127.0.0.1:" + std::to_string(m_server.Port()), "--mount",
            IndiSimulator::kTelescopeDevice});
        const unsigned guidePort = m_daemon->WaitForPort(2);
        ASSERT_NE(guidePort, 0u);
        ASSERT_TRUE(m_mount.Open());
        // Away from the pole, where a pulse north would be a pulse south on the other side,
        // and tracking, so that only the pulses move it.
        m_mount.SetSwitches("ON_COORD_SET", {{"SYNC", true}});
        m_mount.SetNumbers("EQUATORIAL_EOD_COORD", {{"RA", 6}, {"DEC", 30}});
        m_mount.SetSwitches("TELESCOPE_TRACK_STATE", {{"TRACK_ON", true}});
        ASSERT_TRUE(Settles("DEC", [](double dec) { return std::fabs(dec - 30) < 1e-6; }));
        ASSERT_TRUE(Steady());
        SetProp(m_server.Port(), {Element("DEVICE_ADDRESS", "PORT", std::to_string(guidePort))});
        SetProp(m_server.Port(), {Element("CONNECTION", "CONNECT", "On")});
        ASSERT_TRUE(m_driver.Open());
    }

    bool Settles(const std::string& coordinate, const std::function<bool(double)>& done)
    {
        const auto limit = Clock::now() + 5s;
        while (!done(m_mount.Value("EQUATORIAL_EOD_COORD." + coordinate)))
        {
            if (Clock::now() > limit)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // Whether both coordinates stay as they are for longer than the simulator's 250 ms
    // poll, which spreads a pulse's move over the reports of its polls.
    bool Steady()
    {
        const auto limit = Clock::now() + 5s;
        auto since = Clock::now();
        double ra = m_mount.Value("EQUATORIAL_EOD_COORD.RA");
        double dec = m_mount.Value("EQUATORIAL_EOD_COORD.DEC");
        while (Clock::now() - since < 600ms)
        {
            if (Clock::now() > limit)
                return false;
            std::this_thread::sleep_for(20ms);
            const double nowRa = m_mount.Value("EQUATORIAL_EOD_COORD.RA");
            const double nowDec = m_mount.Value("EQUATORIAL_EOD_COORD.DEC");
            if (nowRa != ra || nowDec != dec)
            {
                ra = nowRa;
                dec = nowDec;
                since = Clock::now();
            }
        }
        return true;
    }

    // How far a 500 ms pulse `way` moved the mount's coordinate, once it has done so.
    double Move(const Way& way, bool chained)
    {
        const std::string coordinate = way.coordinate;
        const double before = m_mount.Value("EQUATORIAL_EOD_COORD." + coordinate);
        const int reports = m_mount.Reports(way.property);
        if (chained)
            SetProp(m_server.Port(), {Element(way.property, way.element, "500")});
        else
            m_mount.SetNumbers(way.property, {{way.element, 500}, {way.other, 0}});
        EXPECT_TRUE(Settles(coordinate, [before](double now) { return std::fabs(now - before) > 1e-7; }))
            << way.element << (chained ? " through the chain" : " direct") << " did not move the mount";
        // Until the mount has reported the pulse Busy and then done, so that the next one
        // is not refused.
        EXPECT_TRUE(m_mount.WaitForReports(way.property, reports + 2));
        EXPECT_NE(m_mount.State(way.property), IPS_BUSY);
        EXPECT_TRUE(Steady());
        return m_mount.Value("EQUATORIAL_EOD_COORD." + coordinate) - before;
    }

    IndiSimulator m_server{{IndiSimulator::kTelescope, WXORVALIS_INDI_DRIVER_PATH}};
    std::unique_ptr<DaemonProcess> m_daemon;
    GuideWatcher m_mount{m_server.Port(), IndiSimulator::kTelescopeDevice};
    GuideWatcher m_driver{m_server.Port(), kDevice};
};

TEST_F(IndiDriverChainTest, EachDirectionMovesTheTelescopeSimulatorAsADirectPulseDoes)
{
    const Way ways[] = {
        {"TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_N", "TIMED_GUIDE_S", "DEC"},
        {"TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_S", "TIMED_GUIDE_N", "DEC"},
        {"TELESCOPE_TIMED_GUIDE_WE", "TIMED_GUIDE_W", "TIMED_GUIDE_E", "RA"},
        {"TELESCOPE_TIMED_GUIDE_WE", "TIMED_GUIDE_E", "TIMED_GUIDE_W", "RA"},
    };
    for (const Way& way : ways)
    {
        SCOPED_TRACE(way.element);
        const double direct = Move(way, false);
        const double chained = Move(way, true);
        EXPECT_GT(direct * chained, 0) << "direct " << direct << ", through the chain " << chained;
        EXPECT_NEAR(chained, direct, std::fabs(direct) * 0.05);
    }
}
} // namespace
