// Timed guide pulses as guide frames: the two axes paired into one frame, when each pulse
// really ends on the guide server, and the connection to it kept up. No INDI in here, so
// that all of it runs in tests on a loopback listener and a clock the test moves.
#ifndef WXORVALIS_INDIDRIVER_GUIDEPORTSESSION_H
#define WXORVALIS_INDIDRIVER_GUIDEPORTSESSION_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "indidriver/guideportlink.h"

/// One guide server, the pulses on their way to it and those it is carrying out.
class GuidePortSession
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Axis { Ra, De };
    enum class Direction { North, South, West, East };
    // What became of a pulse handed in: on its way (its end is told later), nothing to
    // do (0 ms), or refused (the reason in the error).
    enum class Taken { Busy, Done, Refused };

    /// What the session tells its owner, on the owner's own thread, from Tick.
    class Events
    {
    public:
        virtual ~Events() = default;
        // A pulse on `axis` has ended on the guide server, or could not be carried out.
        virtual void PulseEnded(Axis axis, bool ok, const std::string& message) = 0;
        // The connection was lost (it is being made again), or it is back.
        virtual void LinkChanged(bool up, const std::string& message) = 0;
    };

    struct Timing
    {
        // A pulse waits this long for one on the other axis, to go in the same frame.
        std::chrono::milliseconds pairWindow{5};
        std::chrono::milliseconds connectLimit{3000};
        std::chrono::milliseconds firstRetry{500};
        std::chrono::milliseconds lastRetry{4000};
        // How often a connection being made again is looked at.
        std::chrono::milliseconds connectingPoll{20};
    };

    explicit GuidePortSession(Events& events);
    GuidePortSession(Events& events, Timing timing);

    void SetServer(std::string host, unsigned port);
    // Whether the guide server runs a frame's two axes together (true) or RA first.
    void SetParallel(bool parallel) { m_parallel = parallel; }
    const std::string& Where() const { return m_where; }

    // Connects, waiting at most Timing::connectLimit. False with the reason otherwise.
    bool Open(std::string& error, Clock::time_point now);
    // Ends the connection and forgets every pulse, telling nothing.
    void Close();

    Taken Pulse(Direction direction, std::uint32_t ms, Clock::time_point now, std::string& error);
    // Checks the connection, sends the frame that is due and tells the pulses that ended.
    void Tick(Clock::time_point now);
    // When Tick has something to do next; none while there is nothing to wait for.
    std::optional<Clock::time_point> NextTick() const;
    // The socket to watch for the server closing it; -1 when there is none.
    int Fd() const { return m_link.Fd(); }

private:
    struct AxisState
    {
        bool pending = false; // waiting to go in the next frame
        int ms = 0;           // signed: RA+ west, DE+ north
        bool running = false; // sent, until endsAt
        Clock::time_point endsAt;
    };

    void Send(Clock::time_point now);
    void Lost(const std::string& cause, Clock::time_point now);
    void Reconnect(Clock::time_point now);
    std::optional<Clock::time_point> SendAt() const;
    AxisState& State(Axis axis) { return axis == Axis::Ra ? m_ra : m_de; }

    Events& m_events;
    const Timing m_timing;
    std::string m_host = "127.0.0.1";
    unsigned m_port = 0;
    std::string m_where;
    bool m_parallel = false;

    GuidePortLink m_link;
    bool m_wanted = false; // the owner asked for a connection; a lost one is made again
    std::chrono::milliseconds m_pause{0};
    Clock::time_point m_retryAt; // the next attempt, or while connecting when it began
    Clock::time_point m_lastTick;

    AxisState m_ra;
    AxisState m_de;
    Clock::time_point m_firstPending; // when the oldest pending pulse came
    Clock::time_point m_serverFreeAt; // when the frames sent so far are over
};

#endif // WXORVALIS_INDIDRIVER_GUIDEPORTSESSION_H
