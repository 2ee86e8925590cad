// Guide frames as a client writes them, always through the guide client's own formatter,
// so that tests, benchmarks and the tool cannot drift apart.
#ifndef WXORVALIS_TESTS_KIT_FRAMES_H
#define WXORVALIS_TESTS_KIT_FRAMES_H

#include <string>

// A frame for a stamp and two pulses; a pulse its field cannot hold is reported.
std::string MakeFrame(unsigned stamp, int ra, int de);

// A client's millisecond clock now: milliseconds since this process started, from 1, so
// that a run of a day never wraps the stamp field and frames stamped as they go are never late.
unsigned ClientStamp();

// The log line a serial pulse of the frame writes, as the tests expect it, spelled out
// here rather than taken from the server.
std::string SerialLine(int ra, int de);

#endif // WXORVALIS_TESTS_KIT_FRAMES_H
