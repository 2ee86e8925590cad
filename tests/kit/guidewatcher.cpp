// A second INDI client that watches a mount's timed guide properties.
#include "tests/kit/guidewatcher.h"

#include <cmath>
#include <cstring>

#include <basedevice.h>
#include <indipropertynumber.h>
#include <indipropertyswitch.h>

GuideWatcher::GuideWatcher(unsigned port, std::string device) : m_device(std::move(device))
{
    setServer("127.0.0.1", port);
    watchDevice(m_device.c_str());
}

GuideWatcher::~GuideWatcher()
{
    disconnectServer();
}

bool GuideWatcher::Open(bool guided)
{
    if (!connectServer())
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10),
                              [this, guided] { return guided ? m_defined == 2 : m_reports.count("CONNECTION") > 0; });
}

std::vector<GuideWatcher::Update> GuideWatcher::Updates() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_updates;
}

void GuideWatcher::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_updates.clear();
}

bool GuideWatcher::WaitUntil(const std::function<bool(const std::vector<Update>&)>& done,
                             std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return done(m_updates); });
}

double GuideWatcher::Value(const std::string& element) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_values.find(element);
    return found == m_values.end() ? std::nan("") : found->second;
}

bool GuideWatcher::WaitForValue(const std::string& element, double value, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
        const auto found = m_values.find(element);
        return found != m_values.end() && found->second == value;
    });
}

IPState GuideWatcher::State(const std::string& property) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_states.find(property);
    return found == m_states.end() ? IPS_IDLE : found->second;
}

bool GuideWatcher::WaitForState(const std::string& property, IPState state, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
        const auto found = m_states.find(property);
        return found != m_states.end() && found->second == state;
    });
}

std::vector<std::string> GuideWatcher::Messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

bool GuideWatcher::WaitForMessage(const std::string& text, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
        for (const std::string& message : m_messages)
            if (message.find(text) != std::string::npos)
                return true;
        return false;
    });
}

void GuideWatcher::newMessage(INDI::BaseDevice device, int messageID)
{
    if (m_device != device.getDeviceName())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(device.messageQueue(static_cast<std::size_t>(messageID)));
    }
    m_changed.notify_all();
}

int GuideWatcher::Reports(const std::string& property) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_reports.find(property);
    return found == m_reports.end() ? 0 : found->second;
}

bool GuideWatcher::WaitForReports(const std::string& property, int count, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_reports[property] >= count; });
}

void GuideWatcher::SetNumbers(const std::string& property, const std::vector<std::pair<std::string, double>>& values)
{
    INDI::PropertyNumber command(values.size());
    command.setName(property.c_str());
    (&command)->setDeviceName(m_device.c_str());
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        command[i].setName(values[i].first.c_str());
        command[i].setValue(values[i].second);
    }
    sendNewNumber(command);
}

void GuideWatcher::SetSwitches(const std::string& property, const std::vector<std::pair<std::string, bool>>& states)
{
    INDI::PropertySwitch command(states.size());
    command.setName(property.c_str());
    (&command)->setDeviceName(m_device.c_str());
    for (std::size_t i = 0; i < states.size(); ++i)
    {
        command[i].setName(states[i].first.c_str());
        command[i].setState(states[i].second ? ISS_ON : ISS_OFF);
    }
    sendNewSwitch(command);
}

void GuideWatcher::newProperty(INDI::Property property)
{
    Keep(property);
    Take(property, true);
}

void GuideWatcher::updateProperty(INDI::Property property)
{
    Keep(property);
    Take(property, false);
}

void GuideWatcher::Keep(const INDI::Property& property)
{
    if (m_device != property.getDeviceName())
        return;
    const std::string name = property.getName();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (property.getType() == INDI_NUMBER)
            for (const auto& number : INDI::PropertyNumber(property))
                m_values[name + "." + number.getName()] = number.getValue();
        else if (property.getType() == INDI_SWITCH)
            for (const auto& element : INDI::PropertySwitch(property))
                m_values[name + "." + element.getName()] = element.getState() == ISS_ON ? 1 : 0;
        ++m_reports[name];
        m_states[name] = property.getState();
    }
    m_changed.notify_all();
}

void GuideWatcher::Take(const INDI::Property& property, bool initial)
{
    const char* name = property.getName();
    const bool we = std::strcmp(name, "TELESCOPE_TIMED_GUIDE_WE") == 0;
    if (m_device != property.getDeviceName() || (!we && std::strcmp(name, "TELESCOPE_TIMED_GUIDE_NS") != 0))
        return;
    INDI::PropertyNumber numbers(property);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (initial)
            ++m_defined;
        else
            m_updates.push_back({std::chrono::steady_clock::now(), we ? "WE" : "NS", property.getState(),
                                 numbers[0].getValue(), numbers[1].getValue()});
    }
    m_changed.notify_all();
}
