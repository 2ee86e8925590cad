// A second INDI client beside the one under test: it watches a mount's two timed guide
// properties and keeps every state it reports, keeps the last value of every number and
// switch, the states and the device's messages, and sets properties as another client of the same mount would.
#ifndef WXORVALIS_TESTS_KIT_GUIDEWATCHER_H
#define WXORVALIS_TESTS_KIT_GUIDEWATCHER_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <baseclient.h>

/// Records each update of TELESCOPE_TIMED_GUIDE_WE and _NS as the server sends it.
class GuideWatcher : public INDI::BaseClient
{
public:
    struct Update
    {
        std::chrono::steady_clock::time_point at;
        std::string property; // "WE" or "NS"
        IPState state;
        double plus;  // W or N
        double minus; // E or S
    };

    GuideWatcher(unsigned port, std::string device);
    ~GuideWatcher() override;

    // Connects and waits until both guide properties are known, or with `guided` false
    // only until the device's CONNECTION is (a device not connected has no guide properties).
    bool Open(bool guided = true);
    std::vector<Update> Updates() const;
    void Clear();
    // Waits until `done` holds for the updates so far, at most `limit`.
    bool WaitUntil(const std::function<bool(const std::vector<Update>&)>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(5));

    // The last value the server reported for "PROPERTY.ELEMENT", a number or a switch
    // (1 for On); NaN when none came yet.
    double Value(const std::string& element) const;
    // The state the server last reported for `property`; IPS_IDLE when none came yet.
    IPState State(const std::string& property) const;
    // Waits until `property` is reported in `state`, at most `limit`.
    bool WaitForState(const std::string& property, IPState state,
                      std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The device's messages so far, oldest first, and a wait for one that contains `text`.
    std::vector<std::string> Messages() const;
    bool WaitForMessage(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Waits until the server has reported `element` ("PROPERTY.ELEMENT") as `value`.
    bool WaitForValue(const std::string& element, double value,
                      std::chrono::milliseconds limit = std::chrono::seconds(5));
    // How many times the server has reported `property` so far.
    int Reports(const std::string& property) const;
    bool WaitForReports(const std::string& property, int count,
                        std::chrono::milliseconds limit = std::chrono::seconds(5));

    // Sends the elements given, and only those, as this client's new values.
    void SetNumbers(const std::string& property, const std::vector<std::pair<std::string, double>>& values);
    void SetSwitches(const std::string& property, const std::vector<std::pair<std::string, bool>>& states);

protected:
    void newProperty(INDI::Property property) override;
    void updateProperty(INDI::Property property) override;
    void newMessage(INDI::BaseDevice device, int messageID) override;

private:
    void Take(const INDI::Property& property, bool initial);
    void Keep(const INDI::Property& property);

    std::string m_device;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_defined = 0;
    std::vector<Update> m_updates;
    std::map<std::string, double> m_values;
    std::map<std::string, int> m_reports;
    std::map<std::string, IPState> m_states;
    std::vector<std::string> m_messages;
};

#endif // WXORVALIS_TESTS_KIT_GUIDEWATCHER_H
