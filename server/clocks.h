// The two clocks a record is written in: monotonic for spans, the wall clock for people.
#ifndef WXORVALIS_SERVER_CLOCKS_H
#define WXORVALIS_SERVER_CLOCKS_H

#include <string>

// CLOCK_MONOTONIC in microseconds: never stepped, so differences between its readings are true spans.
long long MonotonicMicros();
// Microseconds since 1970 by the wall clock, which an NTP step or a user may move.
long long WallMicros();
// A wall-clock reading as local ISO 8601 with milliseconds and the zone offset,
// e.g. 2026-12-22T05:01:02.345+01:00.
std::string LocalIsoTime(long long wallUs);

#endif // WXORVALIS_SERVER_CLOCKS_H
