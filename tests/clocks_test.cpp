// The local time stamp written in front of log lines, in zones whose offsets are not
// whole hours, west and east of Greenwich, across a change of the clocks.
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "server/clocks.h"

namespace
{
/// Sets TZ for a test, and puts the one it found back.
class TimeZone
{
public:
    explicit TimeZone(const char* zone)
    {
        if (const char* was = std::getenv("TZ"))
            m_was = was, m_had = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (m_had)
            setenv("TZ", m_was.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_was;
    bool m_had = false;
};
} // namespace

TEST(LocalIsoTime, WritesTheZonesOffsetWithItsMinutes)
{
    // 2026-12-22T05:01:02.345Z, and 2026-07-01T23:59:59.999Z in the northern summer.
    constexpr long long kWinter = 1797915662345000LL;
    constexpr long long kSummer = 1782950399999000LL;
    const struct
    {
        const char* zone;
        long long wallUs;
        const char* text;
    } cases[] = {
        {"UTC", kWinter, "2026-12-22T05:01:02.345+00:00"},
        {"Asia/Kolkata", kWinter, "2026-12-22T10:31:02.345+05:30"},
        {"America/St_Johns", kWinter, "2026-12-22T01:31:02.345-03:30"},
        {"America/St_Johns", kSummer, "2026-07-01T21:29:59.999-02:30"},
        {"Pacific/Chatham", kWinter, "2026-12-22T18:46:02.345+13:45"},
        {"Pacific/Kiritimati", kSummer, "2026-07-02T13:59:59.999+14:00"},
    };
    for (const auto& c : cases)
    {
        TimeZone zone(c.zone);
        EXPECT_EQ(LocalIsoTime(c.wallUs), c.text) << c.zone;
    }
}
