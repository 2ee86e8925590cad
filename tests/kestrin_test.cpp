// The guide server's core with no window at all: the listener's pulses drive any
// GuideOutputs, call for call and sleep for sleep, as they drive the dialog.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/kestrin.h"
#include "tests/kit/recordedlistener.h"

namespace
{
class ServerCore : public testing::Test
{
protected:
    RecordedListener m_listener;
    wxKestrin& m_server = m_listener.Server();
    CallRecorder& m_recorder = m_listener.Recorder();
};
} // namespace

TEST_F(ServerCore, PulsesCallTheOutputsAndSleepInTheirOrder)
{
    const struct
    {
        bool parallel;
        int ra;
        int de;
        std::vector<std::string> calls;
    } cases[] = {
        {true, 0, 0, {"log Par [ms]:  RA 00000  DE 00000 \n"}},
        {true, 300, -120,
         {"log Par [ms]:  RA 00300  DE -0120 \n", "RA+ on", "DE- on", "sleep 120", "stop DE", "sleep 180", "stop RA"}},
        // Equal lengths: RA stops first, and the second sleep is still made, of 0 ms.
        {true, -200, 200,
         {"log Par [ms]:  RA -0200  DE 00200 \n", "RA- on", "DE+ on", "sleep 200", "stop RA", "sleep 0", "stop DE"}},
        // A zero axis is stopped at the start and again after a first sleep of 0 ms.
        {true, 500, 0,
         {"log Par [ms]:  RA 00500  DE 00000 \n", "RA+ on", "stop DE", "sleep 0", "stop DE", "sleep 500", "stop RA"}},
        {false, 0, 0, {"log Ser [ms]:  RA 00000   DE 00000\n"}},
        {false, 300, -120,
         {"log Ser [ms]:  RA 00300   DE -0120\n", "RA+ on", "sleep 300", "stop RA", "DE- on", "sleep 120", "stop DE"}},
        {false, 0, 150, {"log Ser [ms]:  RA 00000   DE 00150\n", "DE+ on", "sleep 150", "stop DE"}},
    };
    ASSERT_TRUE(m_server.IsOk());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.calls.front());
        m_recorder.calls.clear();
        if (c.parallel)
            m_server.PulseParallel(c.ra, c.de);
        else
            m_server.PulseSerial(c.ra, c.de);
        EXPECT_EQ(m_recorder.calls, c.calls);
    }
}
