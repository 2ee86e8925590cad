// A signal as a pipe that becomes readable: the handler only writes one byte, which is all
// a signal handler may safely do, and whoever waits polls or watches the pipe.
#ifndef WXORVALIS_DAEMON_SIGNALPIPE_H
#define WXORVALIS_DAEMON_SIGNALPIPE_H

#include <initializer_list>

#include "daemon/ownedfd.h"

/// A self-pipe written by the handler of the signals it was installed for.
class SignalPipe
{
public:
    // Makes the pipe and installs the handler; false when the pipe cannot be made.
    bool Install(std::initializer_list<int> signals);
    bool IsInstalled() const { return m_read.IsOpen(); }
    int ReadFd() const { return m_read.Get(); }

private:
    OwnedFd m_read;
    OwnedFd m_write;
};

#endif // WXORVALIS_DAEMON_SIGNALPIPE_H
