// The reopen request; several SIGHUPs before the loop looks are one request.
#include "daemon/reopensignal.h"

#include <signal.h>
#include <unistd.h>

#include "daemon/signalpipe.h"

namespace
{
SignalPipe g_hangup;
}

bool ReopenSignal::Install()
{
    return g_hangup.Install({SIGHUP});
}

int ReopenSignal::ReadFd()
{
    return g_hangup.ReadFd();
}

bool ReopenSignal::Take()
{
    char bytes[64];
    bool any = false;
    while (read(g_hangup.ReadFd(), bytes, sizeof bytes) > 0)
        any = true;
    return any;
}
