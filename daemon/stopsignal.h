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
};

#endif // WXORVALIS_DAEMON_STOPSIGNAL_H
