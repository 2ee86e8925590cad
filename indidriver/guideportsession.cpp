// Timed guide pulses as guide frames, and the connection to the guide server kept up.
#include "indidriver/guideportsession.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "server/frame.h"

namespace
{
using Axis = GuidePortSession::Axis;
using Direction = GuidePortSession::Direction;
using std::chrono::milliseconds;

struct DirectionPulse
{
    Direction direction;
    const char* name;
    Axis axis;
    int sign;
    const char* output; // the output a pulse this way drives on the guide server
};
// The inverse of wxorvalisd's INDI bridge, which drives RA+ as west and DE+ as north (the
// ST-4 convention), so that a pulse through the guide server reaches a mount unchanged.
constexpr DirectionPulse kDirections[] = {
    {Direction::North, "north", Axis::De, +1, "DE+"},
    {Direction::South, "south", Axis::De, -1, "DE-"},
    {Direction::West, "west", Axis::Ra, +1, "RA+"},
    {Direction::East, "east", Axis::Ra, -1, "RA-"},
};

const DirectionPulse& Find(Direction direction)
{
    return *std::find_if(std::begin(kDirections), std::end(kDirections),
                         [direction](const DirectionPulse& d) { return d.direction == direction; });
}

milliseconds Length(int ms)
{
    return milliseconds(std::abs(ms));
}
} // namespace

GuidePortSession::GuidePortSession(Events& events) : GuidePortSession(events, Timing())
{
}

GuidePortSession::GuidePortSession(Events& events, Timing timing) : m_events(events), m_timing(timing)
{
    SetServer(m_host, Frame::kGuidePort);
}

void GuidePortSession::SetServer(std::string host, unsigned port)
{
    m_host = std::move(host);
    m_port = port;
    m_where = "the guide server at " + m_host + ":" + std::to_string(m_port);
}

bool GuidePortSession::Open(std::string& error, Clock::time_point now)
{
    Close();
    std::string cause;
    if (m_link.Begin(m_host, m_port, cause) &&
        m_link.Await(m_timing.connectLimit, cause) == GuidePortLink::State::Connecting)
    {
        m_link.Close();
        cause = "no answer within " + std::to_string(m_timing.connectLimit.count()) + " ms";
    }
    if (m_link.GetState() != GuidePortLink::State::Open)
    {
        error = "cannot reach " + m_where + ": " + cause;
        return false;
    }
    m_wanted = true;
    m_serverFreeAt = now;
    return true;
}

void GuidePortSession::Close()
{
    m_wanted = false;
    m_link.Close();
    m_ra = AxisState();
    m_de = AxisState();
}

GuidePortSession::Taken GuidePortSession::Pulse(Direction direction, std::uint32_t ms, Clock::time_point now,
                                                std::string& error)
{
    const DirectionPulse& way = Find(direction);
    if (ms == 0)
        return Taken::Done;
    if (!m_wanted)
    {
        error = "not connected to a guide server";
        return Taken::Refused;
    }
    if (m_link.GetState() != GuidePortLink::State::Open)
    {
        error = "no " + std::to_string(ms) + " ms pulse " + way.name + ": " + m_where +
                " is away; connecting again";
        return Taken::Refused;
    }
    const long longest = way.sign > 0 ? Frame::kPulseMax : -Frame::kPulseMin;
    if (ms > static_cast<std::uint32_t>(longest))
    {
        error = "no " + std::to_string(ms) + " ms pulse " + way.name + ": a frame carries at most " +
                std::to_string(longest) + " ms on " + way.output;
        return Taken::Refused;
    }
    if (!m_ra.pending && !m_de.pending)
        m_firstPending = now;
    // A second pulse on an axis before its frame went replaces the first: the newest
    // correction is the one that counts, as on the guide server itself.
    AxisState& state = State(way.axis);
    state.pending = true;
    state.ms = way.sign * static_cast<int>(ms);
    return Taken::Busy;
}

std::optional<GuidePortSession::Clock::time_point> GuidePortSession::SendAt() const
{
    if (!m_ra.pending && !m_de.pending)
        return std::nullopt;
    const Clock::time_point paired =
        m_ra.pending && m_de.pending ? m_firstPending : m_firstPending + m_timing.pairWindow;
    // The guide server runs only the newest of the frames that wait for it, so a frame
    // is held here, and takes in later pulses, until the frames before are over.
    return std::max(paired, m_serverFreeAt);
}

void GuidePortSession::Tick(Clock::time_point now)
{
    m_lastTick = now;
    if (m_wanted)
    {
        std::string cause;
        const GuidePortLink::State before = m_link.GetState();
        if (before == GuidePortLink::State::Closed)
        {
            if (now >= m_retryAt)
                Reconnect(now);
        }
        else if (m_link.Await(milliseconds(0), cause) == GuidePortLink::State::Closed)
        {
            if (before == GuidePortLink::State::Open)
                Lost(cause, now);
            else
                m_retryAt = now + m_pause;
        }
        else if (before == GuidePortLink::State::Connecting)
        {
            if (m_link.GetState() == GuidePortLink::State::Open)
            {
                m_serverFreeAt = now;
                m_events.LinkChanged(true, "connected to " + m_where + " again");
            }
            else if (now - m_retryAt >= m_timing.connectLimit)
            {
                m_link.Close();
                m_retryAt = now + m_pause;
            }
        }
    }
    const auto sendAt = SendAt();
    if (sendAt && *sendAt <= now && m_link.GetState() == GuidePortLink::State::Open)
        Send(now);
    for (Axis axis : {Axis::Ra, Axis::De})
    {
        AxisState& state = State(axis);
        if (!state.running || state.endsAt > now)
            continue;
        state.running = false;
        // One that waits to go next keeps its property busy.
        if (!state.pending)
            m_events.PulseEnded(axis, true, {});
    }
}

void GuidePortSession::Send(Clock::time_point now)
{
    const int ra = m_ra.pending ? m_ra.ms : 0;
    const int de = m_de.pending ? m_de.ms : 0;
    // Stamped as it goes, on the monotonic clock: the server's lateness test measures from
    // the connection's first frame, so only the stamps' differences count.
    const auto stamp = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
    std::string cause;
    if (!m_link.Send(FormatGuideFrame(static_cast<std::uint64_t>(stamp), ra, de), cause))
    {
        Lost(cause, now);
        return;
    }
    const Clock::time_point raEnds = now + Length(ra);
    // In series the server runs RA first, then DE.
    const Clock::time_point deEnds = (m_parallel ? now : raEnds) + Length(de);
    for (auto [state, endsAt] : {std::pair{&m_ra, raEnds}, std::pair{&m_de, deEnds}})
    {
        if (!state->pending)
            continue;
        state->pending = false;
        state->running = true;
        state->endsAt = endsAt;
        m_serverFreeAt = std::max(m_serverFreeAt, endsAt);
    }
}

void GuidePortSession::Lost(const std::string& cause, Clock::time_point now)
{
    m_link.Close();
    m_events.LinkChanged(false, "lost " + m_where + " (" + cause + "); connecting again");
    for (Axis axis : {Axis::Ra, Axis::De})
    {
        AxisState& state = State(axis);
        if (state.pending || state.running)
            m_events.PulseEnded(axis, false, "pulse not carried out: lost " + m_where + " (" + cause + ")");
        state = AxisState();
    }
    m_pause = m_timing.firstRetry;
    m_retryAt = now + m_pause;
}

void GuidePortSession::Reconnect(Clock::time_point now)
{
    std::string cause;
    m_pause = std::min(m_pause * 2, m_timing.lastRetry);
    if (!m_link.Begin(m_host, m_port, cause))
    {
        m_retryAt = now + m_pause;
        return;
    }
    // Connecting: the time it began, to bound the wait.
    m_retryAt = now;
    if (m_link.GetState() == GuidePortLink::State::Open)
    {
        m_serverFreeAt = now;
        m_events.LinkChanged(true, "connected to " + m_where + " again");
    }
}

std::optional<GuidePortSession::Clock::time_point> GuidePortSession::NextTick() const
{
    std::optional<Clock::time_point> next = SendAt();
    const auto consider = [&next](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
    for (const AxisState* state : {&m_ra, &m_de})
        if (state->running)
            consider(state->endsAt);
    if (m_wanted && m_link.GetState() == GuidePortLink::State::Closed)
        consider(m_retryAt);
    if (m_wanted && m_link.GetState() == GuidePortLink::State::Connecting)
        consider(m_lastTick + m_timing.connectingPoll);
    return next;
}
