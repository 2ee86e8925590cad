// The guide command frame: its layout, its parsing and the lateness test, free of any
// window or socket so that they can be tested and fuzzed on their own.
#ifndef WXORVALIS_SERVER_FRAME_H
#define WXORVALIS_SERVER_FRAME_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "server/guideport.h"

/// The one place where the 21-byte frame "M<stamp:8>R<ra:5>D<de:5>" is laid out.
namespace Frame
{
// The guide server's TCP port, on every local IPv4 address, is kGuidePort (guideport.h,
// made by the build from its one setting).

constexpr std::size_t kSize = 21;
// Reads land in buffers a little larger than a frame, zeroed, so a frame is always
// followed by a NUL whatever the reader does with it.
constexpr std::size_t kBufferSize = 25;

constexpr std::size_t kStampMarkAt = 0;
constexpr std::size_t kStampAt = 1;
constexpr std::size_t kStampLen = 8;
constexpr std::size_t kRaMarkAt = 9;
constexpr std::size_t kRaAt = 10;
constexpr std::size_t kDeMarkAt = 15;
constexpr std::size_t kDeAt = 16;
constexpr std::size_t kPulseLen = 5;

constexpr char kStampMark = 'M';
constexpr char kRaMark = 'R';
constexpr char kDeMark = 'D';

// What a five-character pulse field can hold.
constexpr long kPulseMin = -9999;
constexpr long kPulseMax = 99999;

// A frame this late (in ms, against the connection's time base) or later is dropped.
constexpr long long kLatenessLimitMs = 2000;

// The stamp's eight digits count milliseconds modulo this: a client's clock wraps to 0
// every 27.8 h.
constexpr long long kStampModulus = 100000000;
} // namespace Frame

/// One parsed guide command.
struct GuideFrame
{
    std::uint32_t stamp = 0; // the client's millisecond clock, taken as unsigned 32-bit
    int ra = 0;              // signed ms: positive RA+, negative RA-
    int de = 0;              // signed ms: positive DE+, negative DE-
};

// The standard decimal conversion (blanks, one sign, digits up to the first non-digit,
// no digits reading 0) bounded to the field's own bytes, so a field never runs into the
// marker after it.
long ReadFrameField(const char* field, std::size_t len);

// Checks the three markers of the kSize bytes at `bytes` and converts the fields.
// Returns false, leaving `out` untouched, when a marker is wrong.
bool ParseGuideFrame(const char* bytes, GuideFrame& out);

// The kSize frame bytes for a clock reading in ms (written modulo kStampModulus) and two
// pulse values; an empty string when a pulse is outside what its field can hold, so a bad
// frame is never built.
std::string FormatGuideFrame(std::uint64_t stampMs, long ra, long de);

// Fixes the time base on the first frame of a connection (timeBase 0 means unset) and
// tells whether a frame stamped `stamp` and read at `nowMs` is too late to run. Stamps
// are compared modulo kStampModulus, so a wrap of the client's clock costs no frame.
bool IsFrameLate(long long& timeBase, long long nowMs, std::uint32_t stamp);

// How late, in ms, a frame stamped `stamp` and read at `nowMs` is against a time base
// already fixed: 0 for the frame that fixed it, negative when the client's clock ran ahead.
long long FrameLatency(long long timeBase, long long nowMs, std::uint32_t stamp);

#endif // WXORVALIS_SERVER_FRAME_H
