// The INDI device "wxOrvalis Guide Port".
#include "indidriver/guideportdevice.h"

#include <chrono>
#include <cstring>
#include <string>

#include <eventloop.h>
#include <indilogger.h>

#include "server/frame.h"
#include "server/wholenumber.h"

namespace
{
constexpr const char* kAddress = "DEVICE_ADDRESS";
constexpr const char* kMode = "GUIDE_SERVER_MODE";

bool Is(const char* a, const char* b)
{
    return a != nullptr && std::strcmp(a, b) == 0;
}

// A port number 1-65535 and nothing else, or 0.
unsigned ParsePort(const char* text)
{
    long port = 0;
    return ParseWholeNumber(text, 1, 65535, port) == NumberStatus::Ok ? static_cast<unsigned>(port) : 0;
}
} // namespace

GuidePortDevice::GuidePortDevice() : m_session(*this)
{
}

bool GuidePortDevice::initProperties()
{
    DefaultDevice::initProperties();
    initGuiderProperties(getDeviceName(), MAIN_CONTROL_TAB);
    IUFillText(&m_addressT[0], "ADDRESS", "Host", "127.0.0.1");
    IUFillText(&m_addressT[1], "PORT", "Port", std::to_string(Frame::kGuidePort).c_str());
    IUFillTextVector(&m_addressTP, m_addressT, 2, getDeviceName(), kAddress, "Guide server", CONNECTION_TAB, IP_RW,
                     60, IPS_IDLE);
    IUFillSwitch(&m_modeS[0], "SERIAL", "RA, then DE", ISS_ON);
    IUFillSwitch(&m_modeS[1], "PARALLEL", "RA and DE together", ISS_OFF);
    IUFillSwitchVector(&m_modeSP, m_modeS, 2, getDeviceName(), kMode, "Server runs a frame", CONNECTION_TAB, IP_RW,
                       ISR_1OFMANY, 60, IPS_IDLE);
    setDriverInterface(GUIDER_INTERFACE);
    return true;
}

void GuidePortDevice::ISGetProperties(const char* dev)
{
    DefaultDevice::ISGetProperties(dev);
    defineProperty(&m_addressTP);
    defineProperty(&m_modeSP);
    // Every client that comes asks; the saved settings are taken once, before any CONNECT.
    if (!m_configLoaded)
    {
        m_configLoaded = true;
        loadConfig(true, kAddress);
        loadConfig(true, kMode);
    }
}

bool GuidePortDevice::updateProperties()
{
    DefaultDevice::updateProperties();
    if (isConnected())
    {
        defineProperty(&GuideNSNP);
        defineProperty(&GuideWENP);
    }
    else
    {
        deleteProperty(GuideNSNP.name);
        deleteProperty(GuideWENP.name);
    }
    return true;
}

bool GuidePortDevice::ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n)
{
    if (Is(dev, getDeviceName()) && (Is(name, GuideNSNP.name) || Is(name, GuideWENP.name)))
    {
        processGuiderProperties(name, values, names, n);
        return true;
    }
    return DefaultDevice::ISNewNumber(dev, name, values, names, n);
}

bool GuidePortDevice::ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n)
{
    if (!Is(dev, getDeviceName()) || !Is(name, kAddress))
        return DefaultDevice::ISNewText(dev, name, texts, names, n);
    for (int i = 0; i < n; ++i)
    {
        const bool bad = Is(names[i], "PORT") ? ParsePort(texts[i]) == 0 : texts[i][0] == '\0';
        if (bad)
        {
            m_addressTP.s = IPS_ALERT;
            IDSetText(&m_addressTP, Is(names[i], "PORT") ? "not a port number (1-65535): '%s'" : "no host name%s",
                      texts[i]);
            return true;
        }
    }
    IUUpdateText(&m_addressTP, texts, names, n);
    m_addressTP.s = IPS_OK;
    IDSetText(&m_addressTP, isConnected() ? "taken at the next CONNECT" : nullptr);
    return true;
}

bool GuidePortDevice::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n)
{
    if (!Is(dev, getDeviceName()) || !Is(name, kMode))
        return DefaultDevice::ISNewSwitch(dev, name, states, names, n);
    IUUpdateSwitch(&m_modeSP, states, names, n);
    m_session.SetParallel(m_modeS[1].s == ISS_ON);
    m_modeSP.s = IPS_OK;
    IDSetSwitch(&m_modeSP, nullptr);
    return true;
}

bool GuidePortDevice::saveConfigItems(FILE* fp)
{
    DefaultDevice::saveConfigItems(fp);
    IUSaveConfigText(fp, &m_addressTP);
    IUSaveConfigSwitch(fp, &m_modeSP);
    return true;
}

bool GuidePortDevice::Connect()
{
    m_session.SetServer(m_addressT[0].text, ParsePort(m_addressT[1].text));
    m_session.SetParallel(m_modeS[1].s == ISS_ON);
    std::string error;
    if (!m_session.Open(error, GuidePortSession::Clock::now()))
    {
        LOGF_ERROR("%s", error.c_str());
        return false;
    }
    LOGF_INFO("connected to %s", m_session.Where().c_str());
    Schedule();
    return true;
}

bool GuidePortDevice::Disconnect()
{
    m_session.Close();
    Schedule();
    return true;
}

IPState GuidePortDevice::GuideNorth(uint32_t ms)
{
    return Guide(GuidePortSession::Direction::North, ms, GuideNSNP);
}

IPState GuidePortDevice::GuideSouth(uint32_t ms)
{
    return Guide(GuidePortSession::Direction::South, ms, GuideNSNP);
}

IPState GuidePortDevice::GuideEast(uint32_t ms)
{
    return Guide(GuidePortSession::Direction::East, ms, GuideWENP);
}

IPState GuidePortDevice::GuideWest(uint32_t ms)
{
    return Guide(GuidePortSession::Direction::West, ms, GuideWENP);
}

IPState GuidePortDevice::Guide(GuidePortSession::Direction direction, uint32_t ms, INumberVectorProperty& property)
{
    std::string error;
    switch (m_session.Pulse(direction, ms, GuidePortSession::Clock::now(), error))
    {
    case GuidePortSession::Taken::Busy:
        // Not served here: the caller sets the property Busy after this returns, which
        // must not overwrite an end the session might tell at once.
        Schedule();
        return IPS_BUSY;
    case GuidePortSession::Taken::Done:
        return IPS_OK;
    case GuidePortSession::Taken::Refused:
        break;
    }
    // Left standing, a refused length would be sent again with the other direction's next pulse.
    property.np[0].value = property.np[1].value = 0;
    LOGF_ERROR("%s", error.c_str());
    return IPS_ALERT;
}

void GuidePortDevice::PulseEnded(GuidePortSession::Axis axis, bool ok, const std::string& message)
{
    INumberVectorProperty& property = axis == GuidePortSession::Axis::Ra ? GuideWENP : GuideNSNP;
    property.np[0].value = property.np[1].value = 0;
    property.s = ok ? IPS_OK : IPS_ALERT;
    if (message.empty())
        IDSetNumber(&property, nullptr);
    else
        IDSetNumber(&property, "%s", message.c_str());
}

// The device stays connected while the guide server is away, so that a guider keeps its
// properties; CONNECTION's state and message say how things stand.
void GuidePortDevice::LinkChanged(bool up, const std::string& message)
{
    setConnected(true, up ? IPS_OK : IPS_ALERT, message.c_str());
}

void GuidePortDevice::Service()
{
    m_session.Tick(GuidePortSession::Clock::now());
    Schedule();
}

void GuidePortDevice::Schedule()
{
    if (m_timer >= 0)
        IERmTimer(m_timer);
    m_timer = -1;
    if (const auto next = m_session.NextTick())
    {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - GuidePortSession::Clock::now());
        m_timer = IEAddTimer(static_cast<int>(std::max<long long>(wait.count(), 0)), &GuidePortDevice::OnTimer, this);
    }
    if (m_session.Fd() != m_watchedFd)
    {
        if (m_watch >= 0)
            IERmCallback(m_watch);
        m_watch = -1;
        m_watchedFd = m_session.Fd();
        if (m_watchedFd >= 0)
            m_watch = IEAddCallback(m_watchedFd, &GuidePortDevice::OnSocket, this);
    }
}

void GuidePortDevice::OnTimer(void* self)
{
    auto* device = static_cast<GuidePortDevice*>(self);
    device->m_timer = -1;
    device->Service();
}

void GuidePortDevice::OnSocket(int /*fd*/, void* self)
{
    static_cast<GuidePortDevice*>(self)->Service();
}
