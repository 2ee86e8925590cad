// The built headless server as a child process: its command line, its two output
// streams as they fill, signals and its exit status.
#ifndef WXORVALIS_TESTS_KIT_DAEMONPROCESS_H
#define WXORVALIS_TESTS_KIT_DAEMONPROCESS_H

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/kit/childprocess.h"

/// Runs wxorvalisd with the given arguments and watches what it writes.
class DaemonProcess
{
public:
    // `environment` adds or replaces variables, each "NAME=VALUE"; `launcher` runs the
    // server, as `prlimit --nofile=256` does.
    explicit DaemonProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                           const std::vector<std::string>& launcher = {});
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    // The port of its "Server listening" line on `stream` (2 when the record is on
    // stdout); 0 when none came.
    unsigned short WaitForPort(int stream = 1);
    // The port of its "Web page" line (--http); 0 when none came.
    unsigned short WaitForWebPort();
    // Waits until a line of `stream` (1 stdout, 2 stderr) contains `text`; fails the test otherwise.
    bool WaitForText(const std::string& text, int stream = 1,
                     std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The log lines of `stream` without their time stamps.
    std::vector<std::string> LogLines(int stream = 1) const;
    // Its record's lines so far, with the record on stdout (--record -).
    std::vector<nlohmann::json> RecordLines() const;
    const std::string& Out() const { return m_child.Out(); }
    const std::string& Err() const { return m_child.Err(); }

    // Takes in what its streams hold now: a child that logs a line a pulse for longer than
    // the test looks at it would otherwise fill the pipe and stop, blocked on the write.
    void Poll() { m_child.Read(std::chrono::milliseconds(0)); }

    pid_t Pid() const { return m_child.Pid(); }
    void Signal(int signal);
    // The exit status, once it has exited and both streams are read to their end; -1 on a
    // time-out or a death by signal.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    ChildProcess m_child;
};

#endif // WXORVALIS_TESTS_KIT_DAEMONPROCESS_H
