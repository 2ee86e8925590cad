// The guide command frame: parsing and the lateness test.
#include "server/frame.h"

#include <cstdio>

// FormatGuideFrame writes the fields in this order, one after the other.
static_assert(Frame::kStampMarkAt == 0 && Frame::kStampAt == Frame::kStampMarkAt + 1 &&
                  Frame::kRaMarkAt == Frame::kStampAt + Frame::kStampLen && Frame::kRaAt == Frame::kRaMarkAt + 1 &&
                  Frame::kDeMarkAt == Frame::kRaAt + Frame::kPulseLen && Frame::kDeAt == Frame::kDeMarkAt + 1 &&
                  Frame::kSize == Frame::kDeAt + Frame::kPulseLen,
              "the frame is no longer marker, stamp, marker, RA, marker, DE");
static_assert(Frame::kStampModulus == 100000000 && Frame::kStampLen == 8,
              "the stamp modulus must match the stamp field's digits");

namespace
{
bool IsBlank(char c)
{
    // The blanks that atol skips in the "C" locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

long ReadFrameField(const char* field, std::size_t len)
{
    std::size_t i = 0;
    while (i < len && IsBlank(field[i]))
        ++i;
    bool negative = false;
    if (i < len && (field[i] == '+' || field[i] == '-'))
        negative = field[i++] == '-';
    long value = 0;
    for (; i < len && field[i] >= '0' && field[i] <= '9'; ++i)
        value = value * 10 + (field[i] - '0');
    return negative ? -value : value;
}

bool ParseGuideFrame(const char* bytes, GuideFrame& out)
{
    if (bytes[Frame::kStampMarkAt] != Frame::kStampMark || bytes[Frame::kRaMarkAt] != Frame::kRaMark ||
        bytes[Frame::kDeMarkAt] != Frame::kDeMark)
        return false;
    // A minus sign in the stamp wraps it, as the unsigned 32-bit clock it stands for.
    out.stamp = static_cast<std::uint32_t>(ReadFrameField(bytes + Frame::kStampAt, Frame::kStampLen));
    out.ra = static_cast<int>(ReadFrameField(bytes + Frame::kRaAt, Frame::kPulseLen));
    out.de = static_cast<int>(ReadFrameField(bytes + Frame::kDeAt, Frame::kPulseLen));
    return true;
}

std::string FormatGuideFrame(std::uint64_t stampMs, long ra, long de)
{
    if (ra < Frame::kPulseMin || ra > Frame::kPulseMax || de < Frame::kPulseMin || de > Frame::kPulseMax)
        return {};
    char bytes[Frame::kSize + 1];
    // %05ld zero-pads after the sign, which is how the server reads negatives: -0040.
    std::snprintf(bytes, sizeof bytes, "%c%0*llu%c%0*ld%c%0*ld", Frame::kStampMark, static_cast<int>(Frame::kStampLen),
                  static_cast<unsigned long long>(stampMs % static_cast<std::uint64_t>(Frame::kStampModulus)),
                  Frame::kRaMark, static_cast<int>(Frame::kPulseLen), ra, Frame::kDeMark,
                  static_cast<int>(Frame::kPulseLen), de);
    return std::string(bytes, Frame::kSize);
}

namespace
{
// The stamp on the client's own eight-digit counter. A minus sign counts back from 0, as
// the signed reading of the unsigned 32-bit value gives back; it has no other meaning.
long long CounterReading(std::uint32_t stamp)
{
    return static_cast<std::int32_t>(stamp);
}

// Brings a latency whose stamps may lie on either side of a wrap into
// [-kStampModulus / 2, kStampModulus / 2): the stamps alone cannot tell a wrap from a jump
// of the client's clock by the rest of a cycle, and the nearer reading is the wrap.
long long Unwrapped(long long latency)
{
    long long r = latency % Frame::kStampModulus;
    if (r < 0)
        r += Frame::kStampModulus;
    return r >= Frame::kStampModulus / 2 ? r - Frame::kStampModulus : r;
}
} // namespace

long long FrameLatency(long long timeBase, long long nowMs, std::uint32_t stamp)
{
    return Unwrapped(nowMs - CounterReading(stamp) - timeBase);
}

bool IsFrameLate(long long& timeBase, long long nowMs, std::uint32_t stamp)
{
    if (timeBase == 0)
        timeBase = nowMs - CounterReading(stamp);
    // Signed on purpose: a client clock that jumps forward gives a negative latency, which runs.
    return FrameLatency(timeBase, nowMs, stamp) >= Frame::kLatenessLimitMs;
}
