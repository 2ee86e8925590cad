// A second INDI client that watches a mount's timed guide properties.
#include "tests/guidewatcher.h"

#include <cstring>

#include <indipropertynumber.h>

GuideWatcher::GuideWatcher(unsigned port, std::string device) : m_device(std::move(device))
{
    setServer("127.0.0.1", port);
    watchDevice(m_device.c_str());
}

GuideWatcher::~GuideWatcher()
{
    disconnectServer();
}

bool GuideWatcher::Open()
{
    if (!connectServer())
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_defined == 2; });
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

void GuideWatcher::newProperty(INDI::Property property)
{
    Take(property, true);
}

void GuideWatcher::updateProperty(INDI::Property property)
{
    Take(property, false);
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
