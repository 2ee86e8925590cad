// One frame as the listener took it in: what it said, what became of it and when.
#ifndef WXORVALIS_SERVER_TAKENFRAME_H
#define WXORVALIS_SERVER_TAKENFRAME_H

#include <string>

#include "server/frame.h"
#include "server/framereader.h"

/// A frame read off the served connection, with its verdict and its receive times.
struct TakenFrame
{
    FrameVerdict verdict = FrameVerdict::Invalid;
    GuideFrame frame;       // meaningful unless the verdict is Invalid
    long long latenessMs = 0; // against the connection's time base; unless the verdict is Invalid
    std::string bytes;      // the newest complete frame's bytes, or the partial tail when there was none
    bool partial = false;   // Invalid only: no complete frame had arrived yet
    // Bytes that arrived since the connection's previous reading: the partial tail given
    // back then is read again now and counts only once.
    std::size_t received = 0;
    bool parallel = false;  // the guiding mode it met
    unsigned connection = 0; // counts the accepted connections from 1
    long long monoUs = 0;   // CLOCK_MONOTONIC when it was read, in microseconds
    long long wallUs = 0;   // the wall clock at the same moment, microseconds since 1970
};

#endif // WXORVALIS_SERVER_TAKENFRAME_H
