// A mount behind an INDI server, reached through INDI's own client library: opening it
// (server, device, connection, guide properties), timed guide commands and their
// completion, and reconnecting when the server goes away or the device is disconnected.
#ifndef WXORVALIS_DAEMON_INDI_INDIMOUNT_H
#define WXORVALIS_DAEMON_INDI_INDIMOUNT_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <baseclient.h>

/// One mount on an INDI server; the library's thread only records, the caller's thread acts.
class IndiMount : public INDI::BaseClient
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Axis { Ra, De };

    // How a guide command ended: as the mount reported it, or cut short by a stop; or
    // InFlight, not sent because the axis's last command was not reported done.
    enum class Outcome { Done, Alert, TimedOut, Lost, Stopped, InFlight };

    // Whether Guide sent its command, and if not, why.
    enum class Send { Sent, NotReady, InFlight };

    struct Timeouts
    {
        std::chrono::milliseconds server{3000};     // the TCP connection to indiserver
        std::chrono::milliseconds device{5000};     // the device's first properties
        std::chrono::milliseconds connect{10000};   // the device's CONNECTION going On
        std::chrono::milliseconds properties{5000}; // the two timed guide properties
        // Beyond the pulse's own length, for the mount to report it done.
        std::chrono::milliseconds doneMargin{3000};
        std::chrono::milliseconds firstRetry{500};
        std::chrono::milliseconds lastRetry{8000};
    };

    IndiMount(std::string host, unsigned port, std::string device);
    IndiMount(std::string host, unsigned port, std::string device, Timeouts timeouts);
    ~IndiMount() override;
    IndiMount(const IndiMount&) = delete;
    IndiMount& operator=(const IndiMount&) = delete;

    // Brings the mount up, each step bounded. True once it is ready to guide; else false,
    // with `error` the one line that says what failed.
    bool Open(std::string& error);
    bool IsReady() const;

    // Sends a timed guide command, RA+ as west, RA- as east, DE+ as north, DE- as south.
    // Sends nothing while the mount is not ready, nor while the last command on `axis`
    // has not been reported done: a command queued behind a stalled server would start
    // late, all at once with the others, when the server comes back.
    Send Guide(Axis axis, int ms, Clock::time_point& sent);
    // Whether a command on `axis` was sent and is not reported done yet.
    bool InFlight(Axis axis) const;
    // Waits until the mount reports the last command on `axis` done (its property leaves
    // Busy), the connection is lost, or `deadline` passes.
    Outcome WaitDone(Axis axis, Clock::time_point deadline, Clock::time_point& done);
    // The deadline for a command of `ms` sent at `sent`.
    Clock::time_point DoneDeadline(Clock::time_point sent, int ms) const;
    // A zero-length command, which asks the mount to stop, on every axis that is still
    // busy, in flight or not.
    void StopBusyAxes();

    // Called on the library's thread, or the reconnecting one, whenever a notice is
    // queued; it must only hand over (post an event, wake a loop).
    void SetNotify(std::function<void()> notify);
    // The lines about lost and regained connections, oldest first, for the caller's thread.
    std::vector<std::string> TakeNotices();

    const std::string& Where() const { return m_where; }

protected:
    void newDevice(INDI::BaseDevice device) override;
    void newProperty(INDI::Property property) override;
    void updateProperty(INDI::Property property) override;
    void removeProperty(INDI::Property property) override;
    void serverDisconnected(int exitCode) override;

private:
    struct AxisState
    {
        bool present = false;  // its property has been defined
        bool pending = false;  // a command was sent and is not reported done yet
        bool reported = false; // the last command sent was reported done
        bool busy = false;     // the mount last reported Busy
        IPState last = IPS_IDLE;
        Clock::time_point doneAt;
    };

    std::string OpenSteps();
    // The device's part of opening, on a server already connected.
    std::string DeviceSteps();
    void SendGuide(Axis axis, int ms, Clock::time_point& sent);
    std::string DeviceList() const;
    // Waits on m_changed until `ready` holds (under m_mutex) or `limit` passes.
    bool WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& ready);
    void Notice(std::string line);
    void Reconnect();
    void TakeProperty(const INDI::Property& property);
    AxisState& State(Axis axis) { return axis == Axis::Ra ? m_ra : m_de; }
    const AxisState& State(Axis axis) const { return axis == Axis::Ra ? m_ra : m_de; }

    const std::string m_host;
    const unsigned m_port;
    const std::string m_device;
    const std::string m_where;
    const Timeouts m_timeouts;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_deviceSeen = false;
    bool m_connectionSeen = false;
    bool m_deviceConnected = false;
    bool m_serverUp = false;
    bool m_ready = false;
    bool m_closing = false;
    AxisState m_ra;
    AxisState m_de;
    std::vector<std::string> m_devices; // every device the server has shown, to name on a miss
    std::vector<std::string> m_notices;
    std::function<void()> m_notify;
    std::thread m_reconnector;
    bool m_reconnecting = false;
};

#endif // WXORVALIS_DAEMON_INDI_INDIMOUNT_H
