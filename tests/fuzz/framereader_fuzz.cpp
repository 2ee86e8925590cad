// Arbitrary byte streams, arriving in arbitrary pieces, through the frame reader: no byte
// is lost, duplicated or altered, the frame judged is the newest complete one taken in,
// the time base is fixed once, and a bounded call neither stalls nor strands a frame.
//
// Input: byte 0 holds the number of step bytes (low 6 bits) and whether calls are bounded
// as the server bounds them (bit 6); then the step bytes; the rest is what the client
// sends. Each step delivers (step & 0x3f) more bytes, before the call or during it (after
// its first read, bit 6), and moves the clock by a little or by seconds (bit 7).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/frame.h"
#include "server/framereader.h"

#define FUZZ_CHECK(cond)                                                                 \
    do                                                                                   \
    {                                                                                    \
        if (!(cond))                                                                     \
        {                                                                                \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                \
        }                                                                                \
    } while (0)

namespace
{
// The stamp field as the client's counter reads it: a minus sign counts back from 0.
long long CounterReading(std::uint32_t stamp)
{
    return static_cast<std::int32_t>(stamp);
}

/// A non-waiting socket as the toolkit shows it: its own push-back buffer, read first and
/// invisible to the kernel, in front of the kernel's queue.
class FakeSocket
{
public:
    void Arrive(const std::string& bytes) { m_queue += bytes; }
    void ArriveDuringCall(const std::string& bytes) { m_duringCall += bytes; }
    void BeginCall()
    {
        m_reads = 0;
        m_last.clear();
    }
    // Whatever was due during the call and has not come yet comes now.
    void EndCall()
    {
        m_queue += m_duringCall;
        m_duringCall.clear();
    }

    void Read(void* buffer, std::uint32_t size)
    {
        std::string out = m_pushback.substr(0, size);
        m_pushback.erase(0, out.size());
        const std::size_t fromQueue = std::min<std::size_t>(size - out.size(), Queued());
        out.append(m_queue, m_head, fromQueue);
        m_head += fromQueue;
        std::memcpy(buffer, out.data(), out.size());
        m_last = out;
        m_taken += out;
        m_drained = Queued() == 0;
        if (++m_reads == 1)
            EndCall();
    }
    std::uint32_t LastCount() const { return static_cast<std::uint32_t>(m_last.size()); }
    void Unread(const void* buffer, std::uint32_t size)
    {
        // Only the bytes of the last read may go back, unchanged, and only once.
        FUZZ_CHECK(size <= m_last.size());
        FUZZ_CHECK(std::memcmp(buffer, m_last.data() + m_last.size() - size, size) == 0);
        m_last.clear();
        m_pushback.insert(0, static_cast<const char*>(buffer), size);
        m_taken.erase(m_taken.size() - size);
    }

    const std::string& Taken() const { return m_taken; }
    std::size_t Queued() const { return m_queue.size() - m_head; }
    // The pushed-back bytes and the kernel's queue, in the order they will be read.
    std::string Waiting() const { return m_pushback + m_queue.substr(m_head); }
    const std::string& Pushback() const { return m_pushback; }
    int Reads() const { return m_reads; }
    // Whether the last read left the kernel's queue empty, before anything came during the call.
    bool Drained() const { return m_drained; }

private:
    std::string m_queue; // from m_head on
    std::size_t m_head = 0;
    std::string m_duringCall;
    std::string m_pushback;
    std::string m_last;
    std::string m_taken;
    int m_reads = 0;
    bool m_drained = true;
};

/// The reader's bookkeeping as the server keeps it, with its own idea of the time base.
struct Connection
{
    FakeSocket socket;
    std::string arrived;
    bool bounded = false;
    long long clock = 1'700'000'000'000LL; // the wall clock in ms: far above any stamp
    long long timeBase = 0;
    bool baseFixed = false;
    long long expectedBase = 0;
    long long baseClock = 0;
    long long baseReading = 0;

    // One input event. Returns how many bytes it took in.
    std::size_t Call()
    {
        const std::size_t before = socket.Taken().size();
        const std::size_t waiting = socket.Queued() + socket.Pushback().size();
        // What the server allows: the kernel's count plus a partial frame in push-back.
        const std::size_t limit = bounded ? socket.Queued() + Frame::kSize - 1 : kTakeAll;
        int nowCalls = 0;
        GuideFrame out;
        socket.BeginCall();
        const FrameVerdict verdict = ReadGuideFrame(
            socket, timeBase,
            [&] {
                ++nowCalls;
                return clock;
            },
            out, limit);
        socket.EndCall();

        const std::string& taken = socket.Taken();
        FUZZ_CHECK(taken.size() >= before);
        const std::size_t took = taken.size() - before;
        // What was taken before stays as it was, so only this call's part is compared.
        FUZZ_CHECK(arrived.compare(before, took, taken, before, took) == 0);
        FUZZ_CHECK(arrived.compare(taken.size(), std::string::npos, socket.Waiting()) == 0);
        FUZZ_CHECK(taken.size() % Frame::kSize == 0);
        // A call either makes progress or there was no whole frame to make it with.
        FUZZ_CHECK(took > 0 || waiting < Frame::kSize);
        if (bounded)
        {
            FUZZ_CHECK(took <= limit + Frame::kSize - 1);
            FUZZ_CHECK(static_cast<std::size_t>(socket.Reads()) <= limit / Frame::kSize + 2);
        }
        // Either the call read the kernel's queue dry and at most a partial frame waits in
        // push-back, or it stopped at its limit and what is left raises the next input event.
        // Push-back alone raises nothing, so a whole frame must never be left there.
        const bool dry = socket.Drained() && socket.Pushback().size() < Frame::kSize;
        const bool stoppedAtLimit = bounded && took >= limit && socket.Pushback().empty();
        FUZZ_CHECK(dry || stoppedAtLimit);

        if (took == 0)
        {
            FUZZ_CHECK(verdict == FrameVerdict::Invalid);
            FUZZ_CHECK(nowCalls == 0);
            FUZZ_CHECK(timeBase == expectedBase);
            return 0;
        }
        const std::string frame = arrived.substr(taken.size() - Frame::kSize, Frame::kSize);
        const bool marked = frame[Frame::kStampMarkAt] == Frame::kStampMark &&
                            frame[Frame::kRaMarkAt] == Frame::kRaMark && frame[Frame::kDeMarkAt] == Frame::kDeMark;
        if (!marked)
        {
            FUZZ_CHECK(verdict == FrameVerdict::Invalid);
            FUZZ_CHECK(nowCalls == 0);
            FUZZ_CHECK(timeBase == expectedBase);
            return took;
        }
        FUZZ_CHECK(verdict != FrameVerdict::Invalid);
        FUZZ_CHECK(nowCalls == 1);
        GuideFrame reference;
        FUZZ_CHECK(ParseGuideFrame(frame.c_str(), reference));
        FUZZ_CHECK(out.stamp == reference.stamp && out.ra == reference.ra && out.de == reference.de);
        FUZZ_CHECK(out.ra >= Frame::kPulseMin && out.ra <= Frame::kPulseMax);
        FUZZ_CHECK(out.de >= Frame::kPulseMin && out.de <= Frame::kPulseMax);
        if (!baseFixed)
        {
            baseFixed = true;
            baseClock = clock;
            baseReading = CounterReading(out.stamp);
            expectedBase = clock - baseReading;
            FUZZ_CHECK(verdict == FrameVerdict::Run);
        }
        else
        {
            // How much longer this frame took than the first, with the client's advance
            // taken as the reading nearest to the server's, modulo the stamp's cycle.
            const long long raw = (clock - baseClock) - (CounterReading(out.stamp) - baseReading);
            const long long cycles = static_cast<long long>(
                std::floor((static_cast<double>(raw) + Frame::kStampModulus / 2) / Frame::kStampModulus));
            const long long latency = raw - cycles * Frame::kStampModulus;
            FUZZ_CHECK((verdict == FrameVerdict::Late) == (latency >= Frame::kLatenessLimitMs));
        }
        FUZZ_CHECK(timeBase == expectedBase);
        return took;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t stepCount = std::min<std::size_t>(data[0] & 0x3f, size - 1);
    const std::uint8_t* steps = data + 1;
    const std::string payload(reinterpret_cast<const char*>(data + 1 + stepCount), size - 1 - stepCount);

    Connection connection;
    connection.bounded = (data[0] & 0x40) != 0;
    std::size_t sent = 0;
    // Every step delivers something or the stream never ends: a step of 0 is a call with
    // nothing new, and a bounded number of them is enough to show it is harmless.
    for (std::size_t i = 0, idle = 0; sent < payload.size() && stepCount != 0 && idle < 64; ++i)
    {
        const std::uint8_t step = steps[i % stepCount];
        const std::size_t n = std::min<std::size_t>(step & 0x3f, payload.size() - sent);
        idle = n == 0 ? idle + 1 : 0;
        const std::string piece = payload.substr(sent, n);
        sent += n;
        connection.arrived += piece;
        if (step & 0x40)
            connection.socket.ArriveDuringCall(piece);
        else
            connection.socket.Arrive(piece);
        connection.clock += (step & 0x80) ? 1'000 + 37 * n : n;
        connection.Call();
    }
    connection.arrived += payload.substr(sent);
    connection.socket.Arrive(payload.substr(sent));

    // The client stops: input events come while the kernel still holds something.
    for (std::size_t calls = 0; connection.socket.Queued() != 0; ++calls)
    {
        FUZZ_CHECK(calls <= connection.arrived.size() / Frame::kSize + 1);
        connection.Call();
    }
    FUZZ_CHECK(connection.socket.Taken().size() == connection.arrived.size() / Frame::kSize * Frame::kSize);
    return 0;
}
