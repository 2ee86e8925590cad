// Moments moved on by the sleeps' lengths: the carry into seconds is where it goes wrong.
#include <gtest/gtest.h>

#include "server/deadline.h"

TEST(AddMilliseconds, CarriesNanosecondsIntoSeconds)
{
    const struct
    {
        timespec at;
        long long ms;
        timespec expected;
    } cases[] = {
        {{10, 0}, 0, {10, 0}},
        {{10, 500000000}, 499, {10, 999000000}},
        {{10, 500000000}, 500, {11, 0}},
        {{10, 999999999}, 1, {11, 999999}},
        {{10, 250000000}, 2750, {13, 0}},
        {{0, 123}, 86400000, {86400, 123}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.at.tv_sec << " s " << c.at.tv_nsec << " ns + " << c.ms << " ms");
        const timespec got = AddMilliseconds(c.at, c.ms);
        EXPECT_EQ(got.tv_sec, c.expected.tv_sec);
        EXPECT_EQ(got.tv_nsec, c.expected.tv_nsec);
    }
}
