// SIGHUP, log rotation's way of saying "the file you write was moved": a request to open
// the record anew at its path, which the event loop sees.
#ifndef WXORVALIS_DAEMON_REOPENSIGNAL_H
#define WXORVALIS_DAEMON_REOPENSIGNAL_H

/// The process's requests to reopen its record: a self-pipe written by the SIGHUP handler.
class ReopenSignal
{
public:
    // Installs the handler for SIGHUP; false when the pipe cannot be made.
    static bool Install();
    // Readable while a request waits: the event loop watches it.
    static int ReadFd();
    // Whether one or more requests came since the last call; takes them all.
    static bool Take();
};

#endif // WXORVALIS_DAEMON_REOPENSIGNAL_H
