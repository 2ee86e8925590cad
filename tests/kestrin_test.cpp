// The guide server's core with no window at all: the listener's pulses drive any
// GuideOutputs, call for call and sleep for sleep, as they drive the dialog.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/socket.h>

#include "server/guideoutputs.h"
#include "server/kestrin.h"
#include "server/pulse.h"
#include "server/sleeper.h"

namespace
{
/// Outputs and a sleep that write down every call made to them, in one list.
class CallRecorder : public GuideOutputs, public Sleeper
{
public:
    void Log(const wxString& text) override { calls.push_back("log " + text.utf8_string()); }
    void SetRaPlus(bool on) override { calls.push_back(on ? "RA+ on" : "RA+ off"); }
    void SetRaMinus(bool on) override { calls.push_back(on ? "RA- on" : "RA- off"); }
    void SetDePlus(bool on) override { calls.push_back(on ? "DE+ on" : "DE+ off"); }
    void SetDeMinus(bool on) override { calls.push_back(on ? "DE- on" : "DE- off"); }
    void StopRa() override { calls.push_back("stop RA"); }
    void StopDe() override { calls.push_back("stop DE"); }
    void Sleep(unsigned long ms) override { calls.push_back("sleep " + std::to_string(ms)); }

    std::vector<std::string> calls;
};

class ServerCore : public testing::Test
{
protected:
    void SetUp() override
    {
        wxIPV4address address;
        address.LocalHost();
        address.Service(0);
        m_server = new wxKestrin(&m_recorder, address, wxSOCKET_REUSEADDR);
        m_server->SetPulse(&m_pulse);
    }
    void TearDown() override { m_server->Destroy(); }

    wxInitializer m_toolkit;
    CallRecorder m_recorder;
    Pulse m_pulse{m_recorder, m_recorder};
    wxKestrin* m_server = nullptr;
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
    ASSERT_TRUE(m_server->IsOk());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.calls.front());
        m_recorder.calls.clear();
        if (c.parallel)
            m_server->PulseParallel(c.ra, c.de);
        else
            m_server->PulseSerial(c.ra, c.de);
        EXPECT_EQ(m_recorder.calls, c.calls);
    }
}
