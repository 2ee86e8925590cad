// Debian's indiserver with simulator drivers, on a loopback port of its own, for tests
// that need a real INDI server.
#ifndef WXORVALIS_TESTS_KIT_INDISIMULATOR_H
#define WXORVALIS_TESTS_KIT_INDISIMULATOR_H

#include <memory>
#include <string>
#include <vector>

#include "tests/kit/childprocess.h"

/// One indiserver process group; killed, and its scratch home removed, on destruction.
class IndiSimulator
{
public:
    static constexpr const char* kTelescope = "indi_simulator_telescope";
    static constexpr const char* kTelescopeDevice = "Telescope Simulator";
    static constexpr const char* kFocuser = "indi_simulator_focus";
    static constexpr const char* kFocuserDevice = "Focuser Simulator";

    explicit IndiSimulator(std::vector<std::string> drivers = {kTelescope});
    ~IndiSimulator();
    IndiSimulator(const IndiSimulator&) = delete;
    IndiSimulator& operator=(const IndiSimulator&) = delete;

    // Starts the server (again, on the same port) and waits until it accepts connections.
    bool Start();
    // Kills the server and its drivers at once, as a crash would.
    void Kill();
    // SIGSTOP and SIGCONT of the server alone: its drivers run on, but nothing passes
    // between them and the clients meanwhile.
    void Pause();
    void Resume();

    unsigned Port() const { return m_port; }

    // A loopback port that nothing listens on at the moment of asking.
    static unsigned FreePort();

private:
    std::vector<std::string> m_drivers;
    unsigned m_port;
    std::string m_home;
    std::unique_ptr<ChildProcess> m_server;
};

#endif // WXORVALIS_TESTS_KIT_INDISIMULATOR_H
