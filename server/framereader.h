// Taking guide command frames off a stream: whole frames only, the newest one wins, and a
// partial tail goes back to the stream for the next call.
#ifndef WXORVALIS_SERVER_FRAMEREADER_H
#define WXORVALIS_SERVER_FRAMEREADER_H

#include <cstdint>
#include <cstring>

#include "server/frame.h"

/// What became of the frames waiting on a stream.
enum class FrameVerdict
{
    Invalid, // no complete frame, or the newest one has a wrong marker
    Late,    // a valid frame, too late to run
    Run      // a valid frame to carry out
};

// `Stream` is wxSocketBase or a test double: Read(void*, uint32), LastCount(), Unread().
// Frames replaced by a later one in the same call are dropped unseen: while a pulse
// blocked the thread they went stale, and only the newest correction matters.
template <class Stream>
void TakeLastFrame(Stream& stream, char (&frame)[Frame::kBufferSize])
{
    char chunk[Frame::kBufferSize] = {};
    std::uint32_t n = 0;
    for (;;)
    {
        stream.Read(chunk, Frame::kSize);
        n = stream.LastCount();
        if (n < Frame::kSize)
            break;
        std::memcpy(frame, chunk, Frame::kSize);
    }
    if (n != 0)
        stream.Unread(chunk, n);
}

// Takes in the waiting frames and judges the newest. `now` is read once, after the
// markers have passed, and the connection's time base is fixed by its first valid frame.
template <class Stream, class Clock>
FrameVerdict ReadGuideFrame(Stream& stream, long long& timeBase, Clock now, GuideFrame& out)
{
    // Zeroed, so that "no complete frame" fails the marker check like a wrong marker.
    char frame[Frame::kBufferSize] = {};
    TakeLastFrame(stream, frame);
    if (!ParseGuideFrame(frame, out))
        return FrameVerdict::Invalid;
    return IsFrameLate(timeBase, now(), out.stamp) ? FrameVerdict::Late : FrameVerdict::Run;
}

#endif // WXORVALIS_SERVER_FRAMEREADER_H
