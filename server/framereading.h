// One reading of the served connection: the bytes it took in, the verdict on the newest
// complete frame, and when and how it was read, for a front end that acts on it or records it.
#ifndef WXORVALIS_SERVER_FRAMEREADING_H
#define WXORVALIS_SERVER_FRAMEREADING_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/frame.h"

/// What became of the frames waiting on a stream.
enum class FrameVerdict
{
    Invalid, // no complete frame, or the newest one has a wrong marker
    Late,    // a valid frame, too late to run
    Run      // a valid frame to carry out
};

/// A reading of a stream: what the frame reader took in and judged, and what the listener knows of it.
struct FrameReading
{
    FrameVerdict verdict = FrameVerdict::Invalid;
    GuideFrame frame;                // meaningful unless the verdict is Invalid
    std::size_t frames = 0;          // complete frames taken, the newest in `last`
    char last[Frame::kSize] = {};
    std::uint32_t tailLen = 0;       // bytes of a frame still arriving, given back
    char tail[Frame::kSize] = {};
    // Bytes that arrived since the connection's previous reading: the partial tail given
    // back then is read again now and counts only once.
    std::size_t received = 0;
    bool parallel = false;           // the guiding mode it met
    unsigned connection = 0;         // counts the accepted connections from 1
    long long monoUs = 0;            // CLOCK_MONOTONIC when it was read, in microseconds
    long long wallUs = 0;            // the wall clock at the same moment, microseconds since 1970

    // No complete frame had arrived yet (the verdict is then Invalid).
    bool Partial() const { return frames == 0; }
    // The newest complete frame's bytes, or the partial tail when there was none.
    std::string_view Bytes() const
    {
        return Partial() ? std::string_view(tail, tailLen) : std::string_view(last, Frame::kSize);
    }
};

#endif // WXORVALIS_SERVER_FRAMEREADING_H
