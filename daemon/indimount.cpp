// A mount behind an INDI server, reached through INDI's own client library.
#include "daemon/indimount.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <basedevice.h>
#include <indipropertynumber.h>
#include <indipropertyswitch.h>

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
    watchDevice(m_device.c_str());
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

std::string IndiMount::Open()
{
    std::string failure = OpenSteps();
    if (!failure.empty())
        return failure;
    m_reconnector = std::thread(&IndiMount::Reconnect, this);
    return {};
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
    }
    if (!connectServer())
        return "cannot reach the " + m_where;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_serverUp = true;
    }
    const std::string device = "device \"" + m_device + "\"";
    if (!WaitUntil(m_timeouts.device, [this] { return m_deviceSeen && m_connectionSeen; }))
        return "no " + device + " on the " + m_where;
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

bool IndiMount::WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& ready)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return ready() || !m_serverUp || m_closing; }) && ready();
}

bool IndiMount::Guide(Axis axis, int ms, Clock::time_point& sent)
{
    const AxisNames& names = axis == Axis::Ra ? kRaNames : kDeNames;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_ready)
            return false;
        AxisState& state = State(axis);
        state.pending = true;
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
    sendNewNumber(command);
    // Once the library has written it to the socket.
    sent = Clock::now();
    return true;
}

IndiMount::Clock::time_point IndiMount::DoneDeadline(Clock::time_point sent, int ms) const
{
    return sent + std::chrono::milliseconds(ms < 0 ? -ms : ms) + m_timeouts.doneMargin;
}

IndiMount::Outcome IndiMount::WaitDone(Axis axis, Clock::time_point deadline, Clock::time_point& done)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    AxisState& state = State(axis);
    if (!m_changed.wait_until(lock, deadline, [&] { return !state.pending || !m_ready; }))
        return Outcome::TimedOut;
    if (state.pending)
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
            busy = state.pending || state.busy;
        }
        Clock::time_point sent;
        if (busy)
            Guide(axis, 0, sent);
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
    if (m_device != device.getDeviceName())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::strcmp(name, kConnection) == 0)
        {
            INDI::PropertySwitch connection(property);
            const auto* connect = connection.findWidgetByName(kConnect);
            m_deviceSeen = m_connectionSeen = true;
            m_deviceConnected = connect != nullptr && connect->getState() == ISS_ON;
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
// while the server is away; it sleeps until a loss, then retries with a doubling pause.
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
            // A half-open attempt leaves the library connected: start each one clean.
            if (isServerConnected())
                disconnectServer();
            const std::string failure = OpenSteps();
            if (failure.empty())
                break;
            pause = std::min(pause * 2, m_timeouts.lastRetry);
        }
        Notice("device \"" + m_device + "\" on the " + m_where + " is ready again");
    }
}
