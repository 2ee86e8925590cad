// The driver's logic without INDI: timed pulses in, frames on a loopback listener out,
// on a clock the test moves.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "indidriver/guideportsession.h"
#include "server/frame.h"
#include "tests/kit/testlistener.h"

using namespace std::chrono_literals;
using Axis = GuidePortSession::Axis;
using Direction = GuidePortSession::Direction;
using Taken = GuidePortSession::Taken;

namespace
{
struct Ended
{
    Axis axis;
    bool ok;
    std::string message;
};

/// Every event the session tells, in order.
class Recorder : public GuidePortSession::Events
{
public:
    void PulseEnded(Axis axis, bool ok, const std::string& message) override { ended.push_back({axis, ok, message}); }
    void LinkChanged(bool up, const std::string& message) override { links.push_back((up ? "up: " : "down: ") + message); }

    std::vector<Ended> ended;
    std::vector<std::string> links;
};

/// A session connected to a loopback listener, times given as ms after the start.
class GuidePortSessionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_session.SetServer("127.0.0.1", m_listener->Port());
        std::string error;
        ASSERT_TRUE(m_session.Open(error, At(0))) << error;
        m_peer = m_listener->Accept(2s);
        ASSERT_GE(m_peer, 0);
    }

    void TearDown() override
    {
        if (m_peer >= 0)
            ::close(m_peer);
    }

    GuidePortSession::Clock::time_point At(int ms) const { return m_start + std::chrono::milliseconds(ms); }

    void Pulse(Direction direction, std::uint32_t ms, int at)
    {
        std::string error;
        ASSERT_EQ(m_session.Pulse(direction, ms, At(at), error), Taken::Busy) << error;
    }

    // The pulse fields ("R00500D01000") of every frame the server has been sent so far.
    std::vector<std::string> Frames()
    {
        std::string bytes;
        char chunk[256];
        pollfd readable{m_peer, POLLIN, 0};
        while (::poll(&readable, 1, 50) == 1)
        {
            const ssize_t n = ::read(m_peer, chunk, sizeof chunk);
            if (n <= 0)
                break;
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        std::vector<std::string> frames;
        for (std::size_t at = 0; at + Frame::kSize <= bytes.size(); at += Frame::kSize)
        {
            m_stamps.push_back(static_cast<long long>(ReadFrameField(bytes.data() + at + Frame::kStampAt, Frame::kStampLen)));
            frames.push_back(bytes.substr(at + Frame::kRaMarkAt, Frame::kSize - Frame::kRaMarkAt));
        }
        EXPECT_EQ(bytes.size() % Frame::kSize, 0u) << bytes;
        return frames;
    }

    const GuidePortSession::Clock::time_point m_start = GuidePortSession::Clock::now();
    std::unique_ptr<TestListener> m_listener = std::make_unique<TestListener>();
    Recorder m_events;
    GuidePortSession m_session{m_events};
    int m_peer = -1;
    std::vector<long long> m_stamps;
};

struct DirectionCase
{
    Direction direction;
    std::uint32_t ms;
    const char* fields;
};

TEST_F(GuidePortSessionTest, EachDirectionDrivesItsOutputUpToTheLongestAFrameCarries)
{
    const DirectionCase cases[] = {
        {Direction::North, 1000, "R00000D01000"}, {Direction::South, 200, "R00000D-0200"},
        {Direction::West, 500, "R00500D00000"},   {Direction::East, 300, "R-0300D00000"},
        {Direction::West, 99999, "R99999D00000"}, {Direction::South, 9999, "R00000D-9999"},
    };
    int now = 0;
    for (const DirectionCase& c : cases)
    {
        SCOPED_TRACE(c.fields);
        Pulse(c.direction, c.ms, now);
        m_session.Tick(At(now += 5));
        EXPECT_EQ(Frames(), std::vector<std::string>{c.fields});
        m_session.Tick(At(now += static_cast<int>(c.ms)));
        ASSERT_EQ(m_events.ended.size(), 1u);
        EXPECT_TRUE(m_events.ended[0].ok);
        m_events.ended.clear();
    }

    const DirectionCase tooLong[] = {
        {Direction::East, 10000, "no 10000 ms pulse east: a frame carries at most 9999 ms on RA-"},
        {Direction::South, 10000, "no 10000 ms pulse south: a frame carries at most 9999 ms on DE-"},
        {Direction::North, 100000, "no 100000 ms pulse north: a frame carries at most 99999 ms on DE+"},
    };
    for (const DirectionCase& c : tooLong)
    {
        std::string error;
        EXPECT_EQ(m_session.Pulse(c.direction, c.ms, At(now), error), Taken::Refused);
        EXPECT_EQ(error, c.fields);
    }
    m_session.Tick(At(now += 10));
    EXPECT_TRUE(Frames().empty());
}

TEST_F(GuidePortSessionTest, PulsesOnBothAxesWithinTheWindowGoAsOneFrameAtOnce)
{
    Pulse(Direction::North, 1000, 0);
    m_session.Tick(At(2));
    EXPECT_TRUE(Frames().empty()) << "a lone pulse went before the other axis could join it";
    Pulse(Direction::West, 500, 3);
    m_session.Tick(At(3));
    EXPECT_EQ(Frames(), std::vector<std::string>{"R00500D01000"});
}

TEST_F(GuidePortSessionTest, ALonePulseGoesAfterTheWindowAndALaterOneWaitsForTheServer)
{
    Pulse(Direction::North, 1000, 0);
    m_session.Tick(At(4));
    EXPECT_TRUE(Frames().empty());
    m_session.Tick(At(5));
    EXPECT_EQ(Frames(), std::vector<std::string>{"R00000D01000"});

    // The server would run only the newest of two waiting frames: the driver keeps the
    // second until the first is over, the newest pulse on its axis replacing an older one.
    Pulse(Direction::West, 500, 10);
    Pulse(Direction::East, 300, 20);
    m_session.Tick(At(1004));
    EXPECT_TRUE(Frames().empty());
    m_session.Tick(At(1005));
    EXPECT_EQ(Frames(), std::vector<std::string>{"R-0300D00000"});

    // Held for a second, it is stamped when it goes, so the server does not take it for late.
    ASSERT_EQ(m_stamps.size(), 2u);
    long long timeBase = 0;
    EXPECT_FALSE(IsFrameLate(timeBase, m_stamps[0], static_cast<std::uint32_t>(m_stamps[0])));
    EXPECT_FALSE(IsFrameLate(timeBase, m_stamps[0] + 1000, static_cast<std::uint32_t>(m_stamps[1])));
    EXPECT_EQ(m_stamps[1] - m_stamps[0], 1000);
}

struct EndCase
{
    bool parallel;
    int weEnds;
    int nsEnds;
};

TEST_F(GuidePortSessionTest, EachPulseIsOkWhenTheServerIsDoneWithIt)
{
    // W 500 and N 1000 in one frame: RA first in series, together in parallel.
    const EndCase cases[] = {{false, 500, 1500}, {true, 500, 1000}};
    int start = 0;
    for (const EndCase& c : cases)
    {
        SCOPED_TRACE(c.parallel ? "parallel" : "serial");
        m_session.SetParallel(c.parallel);
        Pulse(Direction::West, 500, start);
        Pulse(Direction::North, 1000, start);
        m_session.Tick(At(start));
        EXPECT_EQ(Frames().size(), 1u);
        m_session.Tick(At(start + c.weEnds - 1));
        EXPECT_TRUE(m_events.ended.empty());
        m_session.Tick(At(start + c.weEnds));
        ASSERT_EQ(m_events.ended.size(), 1u);
        EXPECT_EQ(m_events.ended[0].axis, Axis::Ra);
        m_session.Tick(At(start + c.nsEnds - 1));
        EXPECT_EQ(m_events.ended.size(), 1u);
        m_session.Tick(At(start + c.nsEnds));
        ASSERT_EQ(m_events.ended.size(), 2u);
        EXPECT_EQ(m_events.ended[1].axis, Axis::De);
        EXPECT_TRUE(m_events.ended[0].ok && m_events.ended[1].ok);
        EXPECT_EQ(m_session.NextTick(), std::nullopt) << "something left to do after both ended";
        m_events.ended.clear();
        start += 2000;
    }
}

TEST_F(GuidePortSessionTest, AServerThatGoesAwayFailsItsPulsesAndIsFollowedWhenItComesBack)
{
    const std::string where = "the guide server at 127.0.0.1:" + std::to_string(m_listener->Port());
    const unsigned short port = m_listener->Port();
    Pulse(Direction::North, 1000, 0);
    m_session.Tick(At(5));
    ASSERT_EQ(Frames().size(), 1u);
    ::close(m_peer);
    m_peer = -1;
    m_listener.reset();

    m_session.Tick(At(100));
    EXPECT_EQ(m_events.links, std::vector<std::string>{"down: lost " + where +
                                                       " (the server closed the connection); connecting again"});
    ASSERT_EQ(m_events.ended.size(), 1u);
    EXPECT_FALSE(m_events.ended[0].ok);
    EXPECT_EQ(m_events.ended[0].message,
              "pulse not carried out: lost " + where + " (the server closed the connection)");
    std::string error;
    EXPECT_EQ(m_session.Pulse(Direction::West, 200, At(100), error), Taken::Refused);
    EXPECT_EQ(error, "no 200 ms pulse west: " + where + " is away; connecting again");

    // Tries while nobody listens tell nothing; each waits longer than the one before.
    int now = 100;
    for (int i = 0; i < 4; ++i)
    {
        const auto next = m_session.NextTick();
        ASSERT_TRUE(next.has_value());
        now = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*next - m_start).count());
        m_session.Tick(At(now));
        m_session.Tick(At(now + 20));
    }
    EXPECT_EQ(m_events.links.size(), 1u);
    EXPECT_GE(now, 100 + 500 + 1000 + 2000);

    m_listener = std::make_unique<TestListener>(TestListener::Mode::Listening, port);
    const auto next = m_session.NextTick();
    ASSERT_TRUE(next.has_value());
    for (auto t = *next; m_events.links.size() < 2 && t < *next + 1s; t += 20ms)
        m_session.Tick(t);
    ASSERT_EQ(m_events.links.size(), 2u);
    EXPECT_EQ(m_events.links[1], "up: connected to " + where + " again");
    m_peer = m_listener->Accept(2s);
    ASSERT_TRUE(m_session.Pulse(Direction::West, 200, *next + 1s, error) == Taken::Busy) << error;
    m_session.Tick(*next + 1s + 5ms);
    EXPECT_EQ(Frames(), std::vector<std::string>{"R00200D00000"});
}

TEST_F(GuidePortSessionTest, WhatTheServerWritesIsReadAndIgnored)
{
    // The guide port never answers; a peer that does, even a lot, is no loss of the link.
    const std::string junk(100000, 'x');
    ASSERT_EQ(::write(m_peer, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    for (int now = 0; now < 1000; ++now)
        m_session.Tick(At(now));
    EXPECT_TRUE(m_events.links.empty());
    Pulse(Direction::South, 40, 1000);
    m_session.Tick(At(1005));
    EXPECT_EQ(Frames(), std::vector<std::string>{"R00000D-0040"});
}

TEST(GuidePortSession, OpeningWithNoServerSaysWhyAndTakesNoPulse)
{
    TestListener bound(TestListener::Mode::BoundOnly);
    Recorder events;
    GuidePortSession session(events);
    session.SetServer("127.0.0.1", bound.Port());
    std::string error;
    EXPECT_FALSE(session.Open(error, GuidePortSession::Clock::now()));
    EXPECT_EQ(error, "cannot reach the guide server at 127.0.0.1:" + std::to_string(bound.Port()) +
                         ": Connection refused");
    EXPECT_EQ(session.Pulse(Direction::North, 100, GuidePortSession::Clock::now(), error), Taken::Refused);
    EXPECT_EQ(error, "not connected to a guide server");
    session.SetServer("nosuch.invalid", 1);
    EXPECT_FALSE(session.Open(error, GuidePortSession::Clock::now()));
    EXPECT_EQ(error.rfind("cannot reach the guide server at nosuch.invalid:1: cannot resolve \"nosuch.invalid\": ", 0), 0u)
        << error;
}
} // namespace
