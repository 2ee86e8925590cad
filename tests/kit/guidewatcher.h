// A second INDI client beside the one under test: it watches a mount's two timed guide
// properties and keeps every state it reports, keeps the last value of every number and
// switch, and sets properties as another client of the same mount would.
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

    // Connects and waits until both guide properties are known.
    bool Open();
    std::vector<Update> Updates() const;
    void Clear();
    // Waits until `done` holds for the updates so far, at most `limit`.
    bool WaitUntil(const std::function<bool(const std::vector<Update>&)>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(5));

    // The last value the server reported for "PROPERTY.ELEMENT", a number or a switch
    // (1 for On); NaN when none came yet.
    double Value(const std::string& element) const;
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
};

#endif // WXORVALIS_TESTS_KIT_GUIDEWATCHER_H
