// The stop request: whoever waits polls its signal pipe.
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

int StopSignal::ReadFd()
{
    return g_stop.ReadFd();
}

bool StopSignal::Requested()
{
    pollfd p{g_stop.ReadFd(), POLLIN, 0};
    return g_stop.IsInstalled() && poll(&p, 1, 0) == 1;
}
