// The listener's pulses with no window at all: they drive any GuideOutputs and Sleeper,
// call for call and sleep for sleep, as they drive the dialog.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/kestrin.h"
#include "tests/kit/recordedlistener.h"

TEST(PulseCalls, SwitchTheOutputsAndSleepInTheirOrder)
{
    const struct
    {
        bool parallel;
        int ra;
        int de;
        std::vector<std::string> calls;
    } cases[] = {
        {true, 0, 0, {"log Par [ms]:  RA 00000  DE 00000 \n"}},
        // The longer axis stays on across both sleeps, timed from its own switch on.
        {true, 300, -120,
         {"log Par [ms]:  RA 00300  DE -0120 \n", "timed from here", "RA+ on", "DE- on", "sleep 120", "DE+ off", "DE- off", "sleep 180", "RA+ off", "RA- off"}},
        // Equal lengths: RA stops first, and the second sleep is still made, of 0 ms.
        {true, -200, 200,
         {"log Par [ms]:  RA -0200  DE 00200 \n", "timed from here", "RA- on", "DE+ on", "sleep 200", "RA+ off", "RA- off", "sleep 0", "DE+ off", "DE- off"}},
        // A zero axis is stopped at the start and again after a first sleep of 0 ms.
        {true, 500, 0,
         {"log Par [ms]:  RA 00500  DE 00000 \n", "timed from here", "RA+ on", "DE+ off", "DE- off", "sleep 0", "DE+ off", "DE- off", "sleep 500", "RA+ off", "RA- off"}},
        {false, 0, 0, {"log Ser [ms]:  RA 00000   DE 00000\n"}},
        {false, 300, -120,
         {"log Ser [ms]:  RA 00300   DE -0120\n", "timed from here", "RA+ on", "sleep 300", "RA+ off", "RA- off", "timed from here", "DE- on", "sleep 120", "DE+ off", "DE- off"}},
        {false, 0, 150, {"log Ser [ms]:  RA 00000   DE 00150\n", "timed from here", "DE+ on", "sleep 150", "DE+ off", "DE- off"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.calls.front());
        RecordedListener listener;
        if (c.parallel)
            listener.Server().PulseParallel(c.ra, c.de);
        else
            listener.Server().PulseSerial(c.ra, c.de);
        EXPECT_EQ(listener.Recorder().calls, c.calls);
    }
}
