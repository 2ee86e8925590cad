// The bridge to INDI against Debian's own indiserver and telescope simulator, watched by a
// second INDI client: what reaches the mount's guide properties, in what order, and how
// start-up failures and a lost server end.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/indibridge.h"
#include "daemon/indimount.h"
#include "tests/guidewatcher.h"
#include "tests/indisimulator.h"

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
        ASSERT_EQ(m_mount->Open(), "");
        ASSERT_TRUE(m_mount->IsReady());
        OpenWatcher();
    }

    void OpenWatcher()
    {
        m_watcher = std::make_unique<GuideWatcher>(m_server.Port(), IndiSimulator::kTelescopeDevice);
        ASSERT_TRUE(m_watcher->Open()) << "the watching client saw no guide properties";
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
    // The simulator reports even a 10 ms pulse done only on its next poll, some 200 ms
    // later: with no margin beyond the length the wait runs out first.
    IndiMount::Timeouts noMargin = Quick();
    noMargin.doneMargin = milliseconds(0);
    IndiMount impatient("localhost", m_server.Port(), IndiSimulator::kTelescopeDevice, noMargin);
    ASSERT_EQ(impatient.Open(), "");
    IndiBridge bridge(impatient);
    const IndiBridge::Run run = bridge.RunSerial(10, 10);
    EXPECT_FALSE(run.carriedOut);
    EXPECT_EQ(run.ra.outcome, IndiMount::Outcome::TimedOut);
    EXPECT_EQ(run.failure, "the mount did not report the RA pulse done in time");
    EXPECT_FALSE(run.de.sent);
    ASSERT_TRUE(m_watcher->WaitUntil([](const Updates& u) { return FindDone(u, "WE") >= 0; }));
    EXPECT_EQ(FindUpdate(m_watcher->Updates(), "NS", IPS_BUSY), -1);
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
    const char* device;
    const char* line;
};

TEST(IndiMountStart, EachFailureEndsWithOneLineInBoundedTime)
{
    const StartCase cases[] = {
        {"no server", {}, IndiSimulator::kTelescopeDevice, "cannot reach the INDI server localhost:"},
        {"no device", {IndiSimulator::kTelescope}, "No Such Mount", "no device \"No Such Mount\" on the INDI server"},
        {"no guide properties", {IndiSimulator::kFocuser}, IndiSimulator::kFocuserDevice,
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
        IndiMount mount("localhost", server.Port(), c.device, Quick());
        const auto start = std::chrono::steady_clock::now();
        const std::string line = mount.Open();
        EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(15000));
        EXPECT_NE(line.find(c.line), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_FALSE(mount.IsReady());
    }
}
} // namespace
