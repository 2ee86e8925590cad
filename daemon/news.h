// The server's news besides its frames, one kind a struct: the page shows each, and keeps
// what a new page starts from.
#ifndef WXORVALIS_DAEMON_NEWS_H
#define WXORVALIS_DAEMON_NEWS_H

#include <string>

#include "server/output.h"

/// An output went on or off, by CLOCK_MONOTONIC and by the wall clock, in microseconds.
struct SwitchNews
{
    Output output = Output::RaPlus;
    bool on = false;
    long long monoUs = 0;
    long long wallUs = 0;
};

/// A frame's pulse begins: the lengths to run, signed ms; the frame's account ends it.
struct PulseNews
{
    int ra = 0;
    int de = 0;
    bool parallel = false;
    long long wallUs = 0;
};

/// A line of the log, stamped.
struct LogNews
{
    std::string line;
    long long wallUs = 0;
};

/// A client was accepted (its connection, counted from 1) or lost.
struct ClientNews
{
    bool connected = false;
    unsigned connection = 0;
};

/// The mount behind INDI: where it is and whether it takes guide commands.
struct MountNews
{
    std::string where;
    bool ready = false;
};

/// The guiding mode.
struct ModeNews
{
    bool parallel = false;
};

#endif // WXORVALIS_DAEMON_NEWS_H
