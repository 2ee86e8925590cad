// A second INDI client beside the one under test: it watches a mount's two timed guide
// properties and keeps every state it reports.
#ifndef WXORVALIS_TESTS_GUIDEWATCHER_H
#define WXORVALIS_TESTS_GUIDEWATCHER_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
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

protected:
    void newProperty(INDI::Property property) override;
    void updateProperty(INDI::Property property) override;

private:
    void Take(const INDI::Property& property, bool initial);

    std::string m_device;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_defined = 0;
    std::vector<Update> m_updates;
};

#endif // WXORVALIS_TESTS_GUIDEWATCHER_H
