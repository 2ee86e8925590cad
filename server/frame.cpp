// The guide command frame: parsing and the lateness test.
#include "server/frame.h"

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

bool IsFrameLate(long long& timeBase, long long nowMs, std::uint32_t stamp)
{
    long long latency = 0;
    if (timeBase == 0)
        timeBase = nowMs - stamp;
    else
        latency = nowMs - stamp - timeBase;
    // Signed on purpose: a client clock that jumps forward gives a negative latency, which runs.
    return latency >= Frame::kLatenessLimitMs;
}
