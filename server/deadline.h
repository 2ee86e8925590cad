// Moments on a POSIX clock as the sleeps that time pulses and schedules take them.
#ifndef WXORVALIS_SERVER_DEADLINE_H
#define WXORVALIS_SERVER_DEADLINE_H

#include <ctime>

// `at` moved on by `ms` milliseconds (not negative), normalised.
timespec AddMilliseconds(timespec at, long long ms);

#endif // WXORVALIS_SERVER_DEADLINE_H
