// The INDI device "wxOrvalis Guide Port": the guider interface's timed pulses, the guide
// server's address and mode, and CONNECT, on the driver's event loop.
#ifndef WXORVALIS_INDIDRIVER_GUIDEPORTDEVICE_H
#define WXORVALIS_INDIDRIVER_GUIDEPORTDEVICE_H

#include <defaultdevice.h>
#include <indiguiderinterface.h>

#include "indidriver/guideportsession.h"

/// The INDI side of a GuidePortSession: properties in, property states and messages out.
class GuidePortDevice : public INDI::DefaultDevice, public INDI::GuiderInterface, private GuidePortSession::Events
{
public:
    static constexpr const char* kDeviceName = "wxOrvalis Guide Port";

    GuidePortDevice();

    bool initProperties() override;
    void ISGetProperties(const char* dev) override;
    bool updateProperties() override;
    bool ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) override;
    bool ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) override;
    bool ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) override;

    IPState GuideNorth(uint32_t ms) override;
    IPState GuideSouth(uint32_t ms) override;
    IPState GuideEast(uint32_t ms) override;
    IPState GuideWest(uint32_t ms) override;

protected:
    const char* getDefaultName() override { return kDeviceName; }
    bool Connect() override;
    bool Disconnect() override;
    bool saveConfigItems(FILE* fp) override;

private:
    void PulseEnded(GuidePortSession::Axis axis, bool ok, const std::string& message) override;
    void LinkChanged(bool up, const std::string& message) override;

    IPState Guide(GuidePortSession::Direction direction, uint32_t ms, INumberVectorProperty& property);
    // Runs the session's due work and sets the one timer and the socket watch it needs next.
    void Service();
    void Schedule();
    static void OnTimer(void* self);
    static void OnSocket(int fd, void* self);

    GuidePortSession m_session;
    IText m_addressT[2]{};
    ITextVectorProperty m_addressTP{};
    ISwitch m_modeS[2]{};
    ISwitchVectorProperty m_modeSP{};
    int m_timer = -1;
    int m_watch = -1;
    int m_watchedFd = -1;
    bool m_configLoaded = false;
};

#endif // WXORVALIS_INDIDRIVER_GUIDEPORTDEVICE_H
