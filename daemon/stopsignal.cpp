// The stop request: whoever waits polls its signal pipe. The pipe is the handler's, so it
// lives as long as the process, whichever object hands it out.
#include "daemon/stopsignal.h"

#include <poll.h>
#include <signal.h>

#include "daemon/signalpipe.h"

namespace
{
SignalPipe g_stop;
} // namespace

bool StopSignal::Install()
{
    return g_stop.Install({SIGINT, SIGTERM});
}

int StopSignal::ReadFd() const
{
    return g_stop.ReadFd();
}

bool StopSignal::Requested() const
{
    pollfd p{g_stop.ReadFd(), POLLIN, 0};
    return g_stop.IsInstalled() && poll(&p, 1, 0) == 1;
}
