// The self-pipes of the signals, found by the handler through the signal's number.
#include "daemon/signalpipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace
{
// Each signal's entry is set before its handler is installed and never again, so the
// handler may read it.
int g_writeFds[NSIG];

void OnSignal(int signal)
{
    const int saved = errno;
    const char byte = 1;
    // Non-blocking: a full pipe already says that the signal came.
    [[maybe_unused]] const ssize_t n = write(g_writeFds[signal], &byte, 1);
    errno = saved;
}
} // namespace

bool SignalPipe::Install(std::initializer_list<int> signals)
{
    if (IsInstalled())
        return true;
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_read.Reset(fds[0]);
    m_write.Reset(fds[1]);
    struct sigaction action = {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : signals)
    {
        g_writeFds[signal] = m_write.Get();
        if (sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    return true;
}
