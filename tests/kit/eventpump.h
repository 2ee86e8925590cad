// Waiting on the toolkit's active event loop, with or without a display: socket events
// are queued as pending events and destroyed sockets wait for idle time, so each turn
// dispatches, then runs the idle work.
#ifndef WXORVALIS_TESTS_KIT_EVENTPUMP_H
#define WXORVALIS_TESTS_KIT_EVENTPUMP_H

#include <chrono>
#include <functional>

// Runs the event loop until `done` holds; fails the running test, saying what was
// awaited, when `limit` passes first.
bool WaitFor(const char* what, const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::seconds(5));
// Runs the event loop for a while, for things that must *not* happen.
void PumpFor(std::chrono::milliseconds span);

#endif // WXORVALIS_TESTS_KIT_EVENTPUMP_H
