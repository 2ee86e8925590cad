// A mount behind an INDI server, reached through INDI's own client library.
#include "daemon/indi/indimount.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <basedevice.h>
#include <indipropertynumber.h>
#include <indipropertyswitch.h>

#include "daemon/ownedfd.h"

namespace
{
constexpr const char* kConnection = "CONNECTION";
constexpr const char* kConnect = "CONNECT";
constexpr const char* kGuideWE = "TELESCOPE_TIMED_GUIDE_WE";
constexpr const char* kGuideNS = "TELESCOPE_TIMED_GUIDE_NS";

struct AxisNames
{
    const char* property;
    const char* plus;  // the element a positive length drives
    const char* minus;
};
// The ST-4 convention: RA+ is west, DE+ is north.
constexpr AxisNames kRaNames{kGuideWE, "TIMED_GUIDE_W", "TIMED_GUIDE_E"};
constexpr AxisNames kDeNames{kGuideNS, "TIMED_GUIDE_N", "TIMED_GUIDE_S"};

// The client library writes each command in many small pieces on a socket it leaves with
// Nagle's algorithm on, so every piece after the first waits for the server's delayed
// acknowledgement: some 40 ms between a frame and its command. The library does not hand
// out its socket; it is the one whose peer is the server's port.
void NoDelayTowards(unsigned port)
{
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", failed))
    {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            continue;
        unsigned peerPort = 0;
        if (peer.ss_family == AF_INET)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port);
        else if (peer.ss_family == AF_INET6)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port);
        const int on = 1;
        if (peerPort == port)
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
}

// The client library says only that it could not connect. A plain connection to the same
// place, tried after that failed, gets the system's reason: the first address's, unless
// that is one this machine cannot use at all (an IPv6 name without IPv6); empty if it
// answers now.
std::string ConnectFailure(const std::string& host, unsigned port, std::chrono::milliseconds limit)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return {};
    const auto unusable = [](int error) {
        return error == EAFNOSUPPORT || error == EADDRNOTAVAIL || error == ENETUNREACH;
    };
    int reason = 0;
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next)
    {
        int error = 0;
        const OwnedFd probe(::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol));
        const int fd = probe.Get();
        if (!probe.IsOpen())
            error = errno;
        else
        {
            error = ::connect(fd, at->ai_addr, at->ai_addrlen) == 0 ? 0 : errno;
            if (error == EINPROGRESS)
            {
                pollfd wait{fd, POLLOUT, 0};
                socklen_t length = sizeof error;
                if (::poll(&wait, 1, static_cast<int>(limit.count())) <= 0)
                    error = ETIMEDOUT;
                else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
        }
        if (error == 0)
        {
            reason = 0;
            break;
        }
        if (reason == 0 || unusable(reason))
            reason = error;
    }
    ::freeaddrinfo(found);
    return reason == 0 ? std::string() : std::strerror(reason);
}
} // namespace

IndiMount::IndiMount(std::string host, unsigned port, std::string device)
    : IndiMount(std::move(host), port, std::move(device), Timeouts())
{
}

IndiMount::IndiMount(std::string host, unsigned port, std::string device, Timeouts timeouts)
    : m_host(std::move(host)), m_port(port), m_device(std::move(device)),
      m_where("INDI server " + m_host + ":" + std::to_string(m_port)), m_timeouts(timeouts)
{
    setServer(m_host.c_str(), m_port);
    // No watchDevice: every device is taken in, so that a device name that is not there
    // can be answered with the names that are.
    const auto ms = m_timeouts.server.count();
    setConnectionTimeout(static_cast<uint32_t>(ms / 1000), static_cast<uint32_t>(ms % 1000) * 1000);
}

IndiMount::~IndiMount()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
        m_notify = nullptr;
    }
    m_changed.notify_all();
    if (m_reconnector.joinable())
        m_reconnector.join();
    // Never under m_mutex: this joins the library's thread, which may be waiting for it.
    disconnectServer();
}

bool IndiMount::Open(std::string& error)
{
    error = OpenSteps();
    if (!error.empty())
        return false;
    m_reconnector = std::thread(&IndiMount::Reconnect, this);
    return true;
}

bool IndiMount::IsReady() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ready;
}

std::string IndiMount::OpenSteps()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deviceSeen = m_connectionSeen = m_deviceConnected = false;
        m_ra = AxisState();
        m_de = AxisState();
        m_devices.clear();
    }
    // The library says only that it could not connect; a name that does not resolve is
    // told apart here.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(m_host.c_str(), nullptr, &hints, &found);
    if (resolved != 0)
        return "cannot resolve the INDI server's host name \"" + m_host + "\": " + ::gai_strerror(resolved);
    ::freeaddrinfo(found);
    if (!connectServer())
    {
        const std::string reason = ConnectFailure(m_host, m_port, m_timeouts.server);
        return "cannot reach the " + m_where + (reason.empty() ? "" : ": " + reason) +
               " (is indiserver running there, on port " + std::to_string(m_port) +
               "? --indi HOST:PORT names another port)";
    }
    NoDelayTowards(m_port);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_serverUp = true;
    }
    return DeviceSteps();
}

std::string IndiMount::DeviceSteps()
{
    {
        // A command sent before the connection was made anew is never reported done.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (AxisState* state : {&m_ra, &m_de})
            state->pending = state->reported = state->busy = false;
    }
    const std::string device = "device \"" + m_device + "\"";
    if (!WaitUntil(m_timeouts.device, [this] { return m_deviceSeen && m_connectionSeen; }))
        return "no " + device + " on the " + m_where + DeviceList();
    bool connected = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connected = m_deviceConnected;
    }
    if (!connected)
        connectDevice(m_device.c_str());
    if (!WaitUntil(m_timeouts.connect, [this] { return m_deviceConnected; }))
        return device + " on the " + m_where + " did not connect";
    if (!WaitUntil(m_timeouts.properties, [this] { return m_ra.present && m_de.present; }))
        return device + " on the " + m_where + " has no timed guide properties (" + kGuideWE + ", " +
               kGuideNS + ")";
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_serverUp)
        return "lost the " + m_where + " while opening " + device;
    m_ready = true;
    m_reconnecting = false;
    return {};
}

std::string IndiMount::DeviceList() const
{
    std::vector<std::string> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        devices = m_devices;
    }
    if (devices.empty())
        return " (it has no devices)";
    // Drivers start side by side: sorted, the line is the same each time.
    std::sort(devices.begin(), devices.end());
    std::string list;
    for (const std::string& name : devices)
        list += (list.empty() ? "\"" : ", \"") + name + "\"";
    return " (it has " + list + "; names are case-sensitive)";
}

bool IndiMount::WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& ready)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return ready() || !m_serverUp || m_closing; }) && ready();
}

IndiMount::Send IndiMount::Guide(Axis axis, int ms, Clock::time_point& sent)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_ready)
            return Send::NotReady;
        if (State(axis).pending)
            return Send::InFlight;
    }
    SendGuide(axis, ms, sent);
    return Send::Sent;
}

bool IndiMount::InFlight(Axis axis) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return State(axis).pending;
}

void IndiMount::SendGuide(Axis axis, int ms, Clock::time_point& sent)
{
    const AxisNames& names = axis == Axis::Ra ? kRaNames : kDeNames;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        AxisState& state = State(axis);
        state.pending = true;
        state.reported = false;
        state.busy = false;
    }
    // A property of our own rather than the library's copy, which its thread updates;
    // both elements are sent so that an earlier length is never sent again.
    INDI::PropertyNumber command(2);
    command.setName(names.property);
    (&command)->setDeviceName(m_device.c_str());
    command[0].setName(names.plus);
    command[0].setValue(ms > 0 ? ms : 0);
    command[1].setName(names.minus);
    command[1].setValue(ms < 0 ? -ms : 0);
    // Stamped as it is handed to the library: the library's thread can take the mount's
    // report of it done before the write returns here (a preempted sender), and a send
    // stamped after its own report would be recorded going off before it went on.
    sent = Clock::now();
    sendNewNumber(command);
}

IndiMount::Clock::time_point IndiMount::DoneDeadline(Clock::time_point sent, int ms) const
{
    return sent + std::chrono::milliseconds(ms < 0 ? -ms : ms) + m_timeouts.doneMargin;
}

IndiMount::Outcome IndiMount::WaitDone(Axis axis, Clock::time_point deadline, Clock::time_point& done)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    AxisState& state = State(axis);
    if (!m_changed.wait_until(lock, deadline, [&] { return state.reported || !m_ready; }))
        return Outcome::TimedOut;
    // Not `pending`: a connection made anew clears that without the mount reporting.
    if (!state.reported)
        return Outcome::Lost;
    done = state.doneAt;
    return state.last == IPS_ALERT ? Outcome::Alert : Outcome::Done;
}

void IndiMount::StopBusyAxes()
{
    for (Axis axis : {Axis::Ra, Axis::De})
    {
        bool busy = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const AxisState& state = State(axis);
            busy = m_ready && (state.pending || state.busy);
        }
        Clock::time_point sent;
        if (busy)
            SendGuide(axis, 0, sent);
    }
}

void IndiMount::SetNotify(std::function<void()> notify)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notify = std::move(notify);
}

std::vector<std::string> IndiMount::TakeNotices()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_notices, {});
}

void IndiMount::Notice(std::string line)
{
    std::function<void()> notify;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notices.push_back(std::move(line));
        notify = m_notify;
    }
    if (notify)
        notify();
}

void IndiMount::newDevice(INDI::BaseDevice device)
{
    const std::string name = device.getDeviceName();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::find(m_devices.begin(), m_devices.end(), name) == m_devices.end())
            m_devices.push_back(name);
        if (name != m_device)
            return;
        m_deviceSeen = true;
    }
    m_changed.notify_all();
}

void IndiMount::newProperty(INDI::Property property)
{
    TakeProperty(property);
}

void IndiMount::updateProperty(INDI::Property property)
{
    TakeProperty(property);
}

void IndiMount::TakeProperty(const INDI::Property& property)
{
    if (m_device != property.getDeviceName())
        return;
    const char* name = property.getName();
    const auto now = Clock::now();
    bool disconnected = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::strcmp(name, kConnection) == 0)
        {
            INDI::PropertySwitch connection(property);
            const auto* connect = connection.findWidgetByName(kConnect);
            m_deviceSeen = m_connectionSeen = true;
            m_deviceConnected = connect != nullptr && connect->getState() == ISS_ON;
            // Another client, or the driver itself, turned the mount off: the reconnecting
            // thread turns it on again, the server connection staying as it is.
            disconnected = m_ready && !m_deviceConnected;
            if (disconnected)
            {
                m_ready = false;
                m_reconnecting = !m_closing;
            }
        }
        else if (std::strcmp(name, kGuideWE) == 0 || std::strcmp(name, kGuideNS) == 0)
        {
            AxisState& state = State(std::strcmp(name, kGuideWE) == 0 ? Axis::Ra : Axis::De);
            state.present = true;
            const IPState reported = property.getState();
            state.busy = reported == IPS_BUSY;
            if (state.pending && !state.busy)
            {
                state.pending = false;
                state.reported = true;
                state.last = reported;
                state.doneAt = now;
            }
        }
        else
        {
            return;
        }
    }
    m_changed.notify_all();
    if (disconnected)
        Notice("device \"" + m_device + "\" on the " + m_where + " was disconnected; reconnecting");
}

// A driver deletes its guide properties when its device is disconnected and defines them
// again once it is connected; until then the mount is not ready.
void IndiMount::removeProperty(INDI::Property property)
{
    if (m_device != property.getDeviceName())
        return;
    const char* name = property.getName();
    const bool we = std::strcmp(name, kGuideWE) == 0;
    if (!we && std::strcmp(name, kGuideNS) != 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    State(we ? Axis::Ra : Axis::De).present = false;
}

void IndiMount::serverDisconnected(int /*exitCode*/)
{
    bool wasReady = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wasReady = m_ready;
        m_serverUp = false;
        m_ready = false;
        if (wasReady && !m_closing)
            m_reconnecting = true;
    }
    m_changed.notify_all();
    if (wasReady)
        Notice("lost the " + m_where + "; reconnecting");
}

// Its own thread, so that the guide port keeps serving (frames are then not carried out)
// while the server or the device is away; it sleeps until a loss, then retries with a
// doubling pause. A device lost on a server still connected is only connected again.
void IndiMount::Reconnect()
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_reconnecting || m_closing; });
            if (m_closing)
                return;
        }
        auto pause = m_timeouts.firstRetry;
        for (;;)
        {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_changed.wait_for(lock, pause, [this] { return m_closing; }))
                    return;
            }
            bool serverUp = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                serverUp = m_serverUp;
            }
            // A half-open attempt leaves the library connected: start each one clean.
            if (!serverUp && isServerConnected())
                disconnectServer();
            const std::string failure = serverUp ? DeviceSteps() : OpenSteps();
            if (failure.empty())
                break;
            pause = std::min(pause * 2, m_timeouts.lastRetry);
        }
        Notice("device \"" + m_device + "\" on the " + m_where + " is ready again");
    }
}
