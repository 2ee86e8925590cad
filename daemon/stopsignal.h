// SIGINT and SIGTERM as a stop request that both the event loop and a pulse's sleep see.
#ifndef WXORVALIS_DAEMON_STOPSIGNAL_H
#define WXORVALIS_DAEMON_STOPSIGNAL_H

/// The process's stop request: a self-pipe written by the signal handler.
class StopSignal
{
public:
    // Installs the handlers for SIGINT and SIGTERM; false when the pipe cannot be made.
    static bool Install();
    // Readable once a stop was asked for, and stays so: the event loop watches it.
    static int ReadFd();
    static bool Requested();
    // Sleeps `ms` milliseconds by the monotonic clock, or less when a stop is asked for
    // meanwhile. A plain sleep would be resumed or restarted and hold the outputs on.
    static void Sleep(unsigned long ms);
};

#endif // WXORVALIS_DAEMON_STOPSIGNAL_H
