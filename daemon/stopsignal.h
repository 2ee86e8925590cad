// SIGINT and SIGTERM as a stop request that both the event loop and a pulse's sleep see.
#ifndef WXORVALIS_DAEMON_STOPSIGNAL_H
#define WXORVALIS_DAEMON_STOPSIGNAL_H

/// The process's stop request, a self-pipe written by the signal handler: handed to whoever waits on it.
class StopSignal
{
public:
    // Installs the handlers for SIGINT and SIGTERM; false when the pipe cannot be made.
    // Until then no stop is ever requested.
    bool Install();
    // Readable once a stop was asked for, and stays so: the event loop and a sleep watch it.
    int ReadFd() const;
    bool Requested() const;
};

#endif // WXORVALIS_DAEMON_STOPSIGNAL_H
