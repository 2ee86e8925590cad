// The bridge to INDI against Debian's own indiserver and telescope simulator, watched by a
// second INDI client: what reaches the mount's guide properties, in what order, which
// way the mount moves, and how start-up failures, a lost server and a mount disconnected
// by another client end.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/indi/indibridge.h"
#include "daemon/indi/indimount.h"
#include "tests/kit/guidewatcher.h"
#include "tests/kit/indisimulator.h"

namespace
{
using std::chrono::milliseconds;
using Update = GuideWatcher::Update;
using Updates = std::vector<Update>;

IndiMount::Timeouts Quick()
{
    IndiMount::Timeouts t;
    t.server = milliseconds(1000);
    t.device = milliseconds(2000);
    t.properties = milliseconds(2000);
    t.firstRetry = milliseconds(200);
    t.lastRetry = milliseconds(800);
    return t;
}

// Index of the first update of `property` in `state`, or -1.
int FindUpdate(const Updates& updates, const std::string& property, IPState state, std::size_t from = 0)
{
    for (std::size_t i = from; i < updates.size(); ++i)
        if (updates[i].property == property && updates[i].state == state)
            return static_cast<int>(i);
    return -1;
}

int FindDone(const Updates& updates, const std::string& property)
{
    const int busy = FindUpdate(updates, property, IPS_BUSY);
    if (busy < 0)
        return -1;
    for (std::size_t i = busy + 1; i < updates.size(); ++i)
        if (updates[i].property == property && updates[i].state != IPS_BUSY)
            return static_cast<int>(i);
    return -1;
}

bool BothDone(const Updates& updates)
{
    return FindDone(updates, "WE") >= 0 && FindDone(updates, "NS") >= 0;
}

/// A simulated mount opened by the bridge and watched by a second client.
class IndiBridgeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << "indiserver did not start";
        m_mount = std::make_unique<IndiMount>("localhost", m_server.Port(), IndiSimulator::kTelescopeDevice, Quick());
        std::string error;
        ASSERT_TRUE(m_mount->Open(error)) << error;
        ASSERT_TRUE(m_mount->IsReady());
        OpenWatcher();
    }

    void OpenWatcher()
    {
        m_watcher = std::make_unique<GuideWatcher>(m_server.Port(), IndiSimulator::kTelescopeDevice);
        ASSERT_TRUE(m_watcher->Open()) << "the watching client saw no guide properties";
    }

    // A second bridge client with no margin for the mount's report beyond a pulse's own
    // length: the simulator reports even a 10 ms pulse done only on its next poll, some
    // 200 ms later, so its waits run out first.
    std::unique_ptr<IndiMount> OpenImpatient()
    {
        IndiMount::Timeouts noMargin = Quick();
        noMargin.doneMargin = milliseconds(0);
        auto mount = std::make_unique<IndiMount>("localhost", m_server.Port(), IndiSimulator::kTelescopeDevice, noMargin);
        std::string error;
        EXPECT_TRUE(mount->Open(error)) << error;
        return mount;
    }

    bool WaitForNotice(const std::string& part, milliseconds limit = milliseconds(10000))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
        {
            for (const std::string& line : m_mount->TakeNotices())
            {
                m_notices.push_back(line);
                if (line.find(part) != std::string::npos)
                    return true;
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    }

    IndiSimulator m_server;
    std::unique_ptr<IndiMount> m_mount;
    std::unique_ptr<GuideWatcher> m_watcher;
    std::vector<std::string> m_notices;
};

struct DirectionCase
{
    int ra;
    int de;
    const char* property;
    double plus;
    double minus;
};
// RA+ west, RA- east, DE+ north, DE- south.
const DirectionCase kDirections[] = {
    {150, 0, "WE", 150, 0},
    {-150, 0, "WE", 0, 150},
    {0, 40, "NS", 40, 0},
    {0, -40, "NS", 0, 40},
};

TEST_F(IndiBridgeTest, EachDirectionReachesItsPropertyWithItsLengthAndTheZeroAxisNothing)
{
    IndiBridge bridge(*m_mount);
    for (const DirectionCase& c : kDirections)
    {
        for (bool parallel : {false, true})
        {
            SCOPED_TRACE(std::to_string(c.ra) + "," + std::to_string(c.de) + (parallel ? " parallel" : " serial"));
            m_watcher->Clear();
            const IndiBridge::Run run = parallel ? bridge.RunParallel(c.ra, c.de) : bridge.RunSerial(c.ra, c.de);
            EXPECT_TRUE(run.carriedOut) << run.failure;
            ASSERT_TRUE(m_watcher->WaitUntil([&](const Updates& u) { return FindDone(u, c.property) >= 0; }));
            const Updates updates = m_watcher->Updates();
            const int busy = FindUpdate(updates, c.property, IPS_BUSY);
            EXPECT_EQ(updates[busy].plus, c.plus);
            EXPECT_EQ(updates[busy].minus, c.minus);
            for (const Update& u : updates)
                EXPECT_EQ(u.property, c.property) << "the zero axis was sent something";
            const IndiBridge::AxisRun& zero = c.ra == 0 ? run.ra : run.de;
            EXPECT_FALSE(zero.sent);
        }
    }
}

TEST_F(IndiBridgeTest, SerialSendsDeOnlyAfterTheMountReportsRaDone)
{
    IndiBridge bridge(*m_mount);
    const IndiBridge::Run run = bridge.RunSerial(150, -40);
    ASSERT_TRUE(run.carriedOut) << run.failure;
    ASSERT_TRUE(m_watcher->WaitUntil(BothDone));
    const Updates updates = m_watcher->Updates();
    const int raDone = FindDone(updates, "WE");
    const int deBusy = FindUpdate(updates, "NS", IPS_BUSY);
    EXPECT_LT(raDone, deBusy);
    EXPECT_EQ(updates[deBusy].minus, 40);
    EXPECT_GE(run.de.sentAt, run.ra.doneAt);
    EXPECT_GE(run.ra.doneAt, run.ra.sentAt);
    EXPECT_GE(run.de.doneAt, run.de.sentAt);
}

TEST_F(IndiBridgeTest, ParallelSendsBothAxesBeforeEitherIsDone)
{
    IndiBridge bridge(*m_mount);
    const IndiBridge::Run run = bridge.RunParallel(300, -300);
    ASSERT_TRUE(run.carriedOut) << run.failure;
    ASSERT_TRUE(m_watcher->WaitUntil(BothDone));
    const Updates updates = m_watcher->Updates();
    const int firstDone = std::min(FindDone(updates, "WE"), FindDone(updates, "NS"));
    EXPECT_LT(FindUpdate(updates, "WE", IPS_BUSY), firstDone);
    EXPECT_LT(FindUpdate(updates, "NS", IPS_BUSY), firstDone);
    EXPECT_LT(run.de.sentAt - run.ra.sentAt, milliseconds(20));
}

TEST_F(IndiBridgeTest, SerialGivesUpOnAPulseNotReportedDoneInTimeAndSendsNoDe)
{
    const auto impatient = OpenImpatient();
    IndiBridge bridge(*impatient);
    const IndiBridge::Run run = bridge.RunSerial(10, 10);
    EXPECT_FALSE(run.carriedOut);
    EXPECT_EQ(run.ra.outcome, IndiMount::Outcome::TimedOut);
    EXPECT_EQ(run.failure, "the mount did not report the RA pulse done in time");
    EXPECT_FALSE(run.de.sent);
    ASSERT_TRUE(m_watcher->WaitUntil([](const Updates& u) { return FindDone(u, "WE") >= 0; }));
    EXPECT_EQ(FindUpdate(m_watcher->Updates(), "NS", IPS_BUSY), -1);
}

TEST_F(IndiBridgeTest, AnAxisWithACommandInFlightTakesNoNewOneUntilTheMountReportsItDone)
{
    const auto impatient = OpenImpatient();
    IndiBridge bridge(*impatient);
    ASSERT_EQ(bridge.RunSerial(10, 0).ra.outcome, IndiMount::Outcome::TimedOut);

    for (bool parallel : {false, true})
    {
        SCOPED_TRACE(parallel ? "parallel" : "serial");
        // DE is free, but the frame is not carried out by halves.
        const IndiBridge::Run refused = parallel ? bridge.RunParallel(20, 30) : bridge.RunSerial(20, 30);
        EXPECT_FALSE(refused.carriedOut);
        EXPECT_EQ(refused.failure, "the mount has not reported the last RA pulse done");
        EXPECT_EQ(refused.ra.outcome, IndiMount::Outcome::InFlight);
        EXPECT_FALSE(refused.ra.sent);
        EXPECT_FALSE(refused.de.sent);
    }
    ASSERT_TRUE(m_watcher->WaitUntil([](const Updates& u) { return FindDone(u, "WE") >= 0; }));
    const auto limit = std::chrono::steady_clock::now() + milliseconds(2000);
    while (impatient->InFlight(IndiMount::Axis::Ra) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(milliseconds(5));
    const Updates updates = m_watcher->Updates();
    EXPECT_EQ(std::count_if(updates.begin(), updates.end(), [](const Update& u) { return u.state == IPS_BUSY; }), 1)
        << "a refused frame reached the mount";

    m_watcher->Clear();
    EXPECT_TRUE(bridge.RunSerial(40, 0).ra.sent) << "the axis stayed taken after the mount reported done";
    ASSERT_TRUE(m_watcher->WaitUntil([](const Updates& u) { return FindUpdate(u, "WE", IPS_BUSY) >= 0; }));
    EXPECT_EQ(m_watcher->Updates()[FindUpdate(m_watcher->Updates(), "WE", IPS_BUSY)].plus, 40);
}

TEST_F(IndiBridgeTest, AMountDisconnectedByAnotherClientIsSaidRefusedAtOnceAndConnectedAgain)
{
    IndiBridge bridge(*m_mount);
    m_watcher->SetSwitches("CONNECTION", {{"CONNECT", false}, {"DISCONNECT", true}});
    ASSERT_TRUE(WaitForNotice("device \"Telescope Simulator\" on the INDI server localhost:" +
                              std::to_string(m_server.Port()) + " was disconnected; reconnecting"));
    // Before the first retry, 200 ms after the loss.
    const auto start = std::chrono::steady_clock::now();
    const IndiBridge::Run away = bridge.RunSerial(100, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(100)) << "waited for a disconnected mount";
    EXPECT_FALSE(away.carriedOut);
    EXPECT_EQ(away.failure, "the mount is not connected");
    EXPECT_FALSE(away.ra.sent);

    ASSERT_TRUE(WaitForNotice("is ready again")) << "notices: " << testing::PrintToString(m_notices);
    // The watcher is another client: the server's word reaches it on its own time.
    EXPECT_TRUE(m_watcher->WaitForValue("CONNECTION.CONNECT", 1));
    const IndiBridge::Run back = bridge.RunSerial(150, -40);
    EXPECT_TRUE(back.carriedOut) << back.failure;
}

// Where the simulator points, with its tracking on so that RA stays put between pulses.
struct SkyPosition
{
    double ra;  // hours
    double dec; // degrees
};

// The simulator reports its coordinates on its 250 ms poll, and only when they change:
// after three polls the last value reported is where the mount is.
SkyPosition Position(GuideWatcher& watcher)
{
    std::this_thread::sleep_for(milliseconds(750));
    return {watcher.Value("EQUATORIAL_EOD_COORD.RA"), watcher.Value("EQUATORIAL_EOD_COORD.DEC")};
}

struct MoveCase
{
    int ra;
    int de;
    const char* direction;
    int raSense; // the sign of the change in RA, or 0 for none
    int decSense;
};
// Guiding west moves the mount ahead of the sky, to a smaller RA; north, toward the pole.
const MoveCase kMoves[] = {
    {2000, 0, "west", -1, 0},
    {-2000, 0, "east", +1, 0},
    {0, 2000, "north", 0, +1},
    {0, -2000, "south", 0, -1},
};

TEST_F(IndiBridgeTest, EachDirectionMovesTheMountItsWayOnTheSky)
{
    // The simulator parks 6 h from the meridian, so its parked RA (reported from its
    // second report on) is a pointing well away from a flip; there, at DEC +30, the
    // mount is on the east side of the pier. On the west side the simulator reverses
    // its DEC guiding, as a German mount would that does not correct for the flip.
    ASSERT_TRUE(m_watcher->WaitForReports("EQUATORIAL_EOD_COORD", 2));
    const double ra = m_watcher->Value("EQUATORIAL_EOD_COORD.RA");
    m_watcher->SetSwitches("TELESCOPE_TRACK_STATE", {{"TRACK_ON", true}, {"TRACK_OFF", false}});
    m_watcher->SetSwitches("ON_COORD_SET", {{"TRACK", false}, {"SLEW", false}, {"SYNC", true}});
    m_watcher->SetNumbers("EQUATORIAL_EOD_COORD", {{"RA", ra}, {"DEC", 30}});
    SkyPosition before = Position(*m_watcher);
    ASSERT_NEAR(before.dec, 30, 1e-6) << "the sync did not take";
    ASSERT_EQ(m_watcher->Value("TELESCOPE_PIER_SIDE.PIER_EAST"), 1) << "RA " << ra;

    // At half the sidereal rate a 2 s pulse is 15 arcsec: 1 s of RA, 1/240 degree of DEC.
    constexpr double kRaStep = 1.0 / 3600;
    constexpr double kDecStep = 1.0 / 240;
    const SkyPosition idle = Position(*m_watcher);
    std::this_thread::sleep_for(milliseconds(2000));
    const SkyPosition later = Position(*m_watcher);
    ASSERT_LT(std::abs(later.ra - idle.ra), kRaStep / 10) << "RA drifts without a pulse";

    IndiBridge bridge(*m_mount);
    for (const MoveCase& c : kMoves)
    {
        SCOPED_TRACE(c.direction);
        before = Position(*m_watcher);
        const IndiBridge::Run run = bridge.RunSerial(c.ra, c.de);
        ASSERT_TRUE(run.carriedOut) << run.failure;
        const SkyPosition after = Position(*m_watcher);
        EXPECT_NEAR(after.ra - before.ra, c.raSense * kRaStep, kRaStep / 4);
        EXPECT_NEAR(after.dec - before.dec, c.decSense * kDecStep, kDecStep / 4);
    }
}

TEST_F(IndiBridgeTest, StopSendsAZeroLengthCommandToTheBusyAxisOnly)
{
    IndiMount::Clock::time_point sent;
    ASSERT_EQ(m_mount->Guide(IndiMount::Axis::Ra, 3000, sent), IndiMount::Send::Sent);
    ASSERT_TRUE(m_watcher->WaitUntil([](const Updates& u) { return FindUpdate(u, "WE", IPS_BUSY) >= 0; }));
    m_mount->StopBusyAxes();
    ASSERT_TRUE(m_watcher->WaitUntil([](const Updates& u) {
        return std::any_of(u.begin(), u.end(), [](const Update& x) {
            return x.property == "WE" && x.plus == 0 && x.minus == 0 && x.state == IPS_BUSY;
        });
    })) << "no zero-length command reached the RA property";
    for (const Update& u : m_watcher->Updates())
        EXPECT_EQ(u.property, "WE");
}

TEST_F(IndiBridgeTest, AServerKilledMidPulseIsReportedAndTheMountComesBack)
{
    IndiBridge bridge(*m_mount);
    std::thread killer([this] {
        std::this_thread::sleep_for(milliseconds(300));
        m_server.Kill();
    });
    const auto start = std::chrono::steady_clock::now();
    const IndiBridge::Run during = bridge.RunSerial(5000, 100);
    killer.join();
    EXPECT_FALSE(during.carriedOut);
    EXPECT_EQ(during.ra.outcome, IndiMount::Outcome::Lost);
    EXPECT_FALSE(during.de.sent);
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(3000)) << "waited out the pulse";
    ASSERT_TRUE(WaitForNotice("lost the INDI server"));

    const IndiBridge::Run away = bridge.RunParallel(100, 100);
    EXPECT_FALSE(away.carriedOut);
    EXPECT_EQ(away.failure, "the mount is not connected");

    ASSERT_TRUE(m_server.Start());
    ASSERT_TRUE(WaitForNotice("is ready again")) << "notices: " << testing::PrintToString(m_notices);
    OpenWatcher();
    const IndiBridge::Run back = bridge.RunSerial(150, -40);
    EXPECT_TRUE(back.carriedOut) << back.failure;
    ASSERT_TRUE(m_watcher->WaitUntil(BothDone));
}

struct StartCase
{
    const char* name;
    std::vector<std::string> drivers; // empty: no server at all
    const char* host;
    const char* device;
    const char* line;
};

TEST(IndiMountStart, EachFailureEndsWithOneLineInBoundedTime)
{
    const StartCase cases[] = {
        {"no server", {}, "localhost", IndiSimulator::kTelescopeDevice,
         ": Connection refused (is indiserver running there, on port "},
        {"no such host", {}, "nosuch.invalid", IndiSimulator::kTelescopeDevice,
         "cannot resolve the INDI server's host name \"nosuch.invalid\": "},
        {"no device", {IndiSimulator::kTelescope, IndiSimulator::kFocuser}, "localhost", "No Such Mount",
         "(it has \"Focuser Simulator\", \"Telescope Simulator\"; names are case-sensitive)"},
        {"another case", {IndiSimulator::kTelescope}, "localhost", "telescope simulator",
         "no device \"telescope simulator\" on the INDI server localhost:"},
        {"no guide properties", {IndiSimulator::kFocuser}, "localhost", IndiSimulator::kFocuserDevice,
         "device \"Focuser Simulator\" on the INDI server localhost:"},
    };
    for (const StartCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        IndiSimulator server(c.drivers);
        if (!c.drivers.empty())
        {
            ASSERT_TRUE(server.Start());
        }
        IndiMount mount(c.host, server.Port(), c.device, Quick());
        const auto start = std::chrono::steady_clock::now();
        std::string line;
        EXPECT_FALSE(mount.Open(line));
        EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(15000));
        EXPECT_NE(line.find(c.line), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_FALSE(mount.IsReady());
    }
}
} // namespace
