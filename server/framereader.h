// Taking guide command frames off a stream: whole frames only, the newest one wins, and a
// partial tail goes back to the stream for the next call.
#ifndef WXORVALIS_SERVER_FRAMEREADER_H
#define WXORVALIS_SERVER_FRAMEREADER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "server/frame.h"
#include "server/framereading.h"

// No bound on what one call takes in: the stream is read dry.
constexpr std::size_t kTakeAll = std::numeric_limits<std::size_t>::max();

// `Stream` is wxSocketBase or a test double: Read(void*, uint32), LastCount(), Unread().
// Frames replaced by a later one in the same call are dropped unseen: while a pulse
// blocked the thread they went stale, and only the newest correction matters.
// Reading stops at a short read or once `limit` bytes are in, whichever comes first: a
// client that writes as fast as the socket reads must not keep the only thread here, so
// the caller bounds a call by what was waiting when it began, and what arrives later
// raises the next call. A stop at the limit leaves a frame boundary, so nothing goes back.
template <class Stream>
void TakeLastFrame(Stream& stream, char (&frame)[Frame::kBufferSize], std::size_t limit = kTakeAll,
                   FrameReading* reading = nullptr)
{
    char chunk[Frame::kBufferSize] = {};
    std::uint32_t n = 0;
    std::size_t frames = 0;
    for (std::size_t taken = 0; taken < limit; taken += n)
    {
        stream.Read(chunk, Frame::kSize);
        n = stream.LastCount();
        if (n < Frame::kSize)
            break;
        std::memcpy(frame, chunk, Frame::kSize);
        ++frames;
    }
    if (n != 0 && n < Frame::kSize)
        stream.Unread(chunk, n);
    else
        n = 0;
    if (reading)
    {
        reading->frames = frames;
        std::memcpy(reading->last, frame, Frame::kSize);
        reading->tailLen = n;
        std::memcpy(reading->tail, chunk, n);
    }
}

// Takes in the waiting frames and judges the newest. `now` is read once, after the
// markers have passed, and the connection's time base is fixed by its first valid frame.
template <class Stream, class Clock>
FrameVerdict ReadGuideFrame(Stream& stream, long long& timeBase, Clock now, GuideFrame& out,
                            std::size_t limit = kTakeAll, FrameReading* reading = nullptr)
{
    // Zeroed, so that "no complete frame" fails the marker check like a wrong marker.
    char frame[Frame::kBufferSize] = {};
    TakeLastFrame(stream, frame, limit, reading);
    if (!ParseGuideFrame(frame, out))
        return FrameVerdict::Invalid;
    return IsFrameLate(timeBase, now(), out.stamp) ? FrameVerdict::Late : FrameVerdict::Run;
}

#endif // WXORVALIS_SERVER_FRAMEREADER_H
