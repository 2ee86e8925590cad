// Starting, feeding, reading and ending a child process.
#include "tests/kit/childprocess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/kit/failure.h"

extern char** environ;

namespace
{
std::string NameOf(const std::string& variable)
{
    return variable.substr(0, variable.find('='));
}

// Ours, less what is removed or replaced, plus the replacements.
std::vector<std::string> ChildEnvironment(const ChildProcess::Options& options)
{
    std::vector<std::string> names = options.unsetEnvironment;
    for (const std::string& variable : options.setEnvironment)
        names.push_back(NameOf(variable));
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
    {
        bool kept = true;
        for (const std::string& name : names)
            kept = kept && NameOf(*variable) != name;
        if (kept)
            environment.emplace_back(*variable);
    }
    environment.insert(environment.end(), options.setEnvironment.begin(), options.setEnvironment.end());
    return environment;
}

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
} // namespace

ChildProcess::ChildProcess(const Options& options) : m_ownGroup(options.ownGroup)
{
    // Close-on-exec, so that no other child started meanwhile holds a pipe open; the
    // child's own copies on 0, 1 and 2 are made by dup2, which clears the flag.
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if ((options.pipeInput && ::pipe2(in, O_CLOEXEC) != 0) ||
        (options.out == Stream::Pipe && ::pipe2(out, O_CLOEXEC) != 0) ||
        (options.err == Stream::Pipe && ::pipe2(err, O_CLOEXEC) != 0))
    {
        ReportFailure(__FILE__, __LINE__, "cannot make the pipes of a child process");
        for (int* fd : {in, in + 1, out, out + 1, err, err + 1})
            CloseFd(*fd);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.pipeInput)
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    const int fileFlags = O_WRONLY | O_CREAT | O_APPEND;
    if (options.out == Stream::Pipe)
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    else if (options.out == Stream::File)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.file.c_str(), fileFlags, 0600);
    if (options.err == Stream::Pipe)
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    else if (options.err == Stream::File && options.out == Stream::File)
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    else if (options.err == Stream::File)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.file.c_str(), fileFlags, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.ownGroup)
    {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    std::vector<std::string> args = options.argv;
    std::vector<std::string> environment = ChildEnvironment(options);
    const std::vector<char*> argv = Pointers(args);
    const std::vector<char*> envp = Pointers(environment);
    const int failed = options.searchPath
                           ? ::posix_spawnp(&m_pid, argv[0], &actions, &attributes, argv.data(), envp.data())
                           : ::posix_spawn(&m_pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    CloseFd(in[0]);
    CloseFd(out[1]);
    CloseFd(err[1]);
    m_inFd = in[1];
    m_outFd = out[0];
    m_errFd = err[0];
    if (failed != 0)
    {
        ReportFailure(__FILE__, __LINE__, "cannot start " + options.argv[0] + ": " + std::strerror(failed));
        m_pid = -1;
        CloseFd(m_inFd);
        CloseFd(m_outFd);
        CloseFd(m_errFd);
        return;
    }
    m_started = true;
    m_running = true;
}

ChildProcess::~ChildProcess()
{
    Stop(SIGKILL);
    CloseFd(m_inFd);
    CloseFd(m_outFd);
    CloseFd(m_errFd);
}

void ChildProcess::Signal(int signal)
{
    if (m_running)
        ::kill(m_pid, signal);
}

void ChildProcess::SignalGroup(int signal)
{
    if (m_running)
        ::kill(m_ownGroup ? -m_pid : m_pid, signal);
}

bool ChildProcess::Write(const std::string& text)
{
    // A child that has stopped reading is for the caller to find, not a SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    while (m_inFd >= 0 && written < text.size())
    {
        const ssize_t n = ::write(m_inFd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return written == text.size();
}

void ChildProcess::CloseInput()
{
    CloseFd(m_inFd);
}

void ChildProcess::Read(std::chrono::milliseconds limit)
{
    pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    if (!OutputOpen() || ::poll(fds, 2, static_cast<int>(limit.count())) <= 0)
        return;
    char buffer[4096];
    for (const pollfd& p : fds)
    {
        if (p.fd < 0 || p.revents == 0)
            continue;
        const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0)
            (p.fd == m_outFd ? m_out : m_err).append(buffer, static_cast<std::size_t>(n));
        else
            CloseFd(p.fd == m_outFd ? m_outFd : m_errFd);
    }
}

bool ChildProcess::ReadToEnd(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (OutputOpen())
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        Read(left);
    }
    return true;
}

bool ChildProcess::Exited()
{
    int status = 0;
    if (m_running && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
        Reap(status);
    return !m_running;
}

bool ChildProcess::WaitForExit(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!Exited())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Read, or a child blocked on a full pipe would never exit.
        if (OutputOpen())
            Read(std::chrono::milliseconds(10));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void ChildProcess::Stop(int signal)
{
    if (!m_running)
        return;
    SignalGroup(signal);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    Reap(status);
}

int ChildProcess::ExitStatus() const
{
    return !m_running && m_started && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

void ChildProcess::Reap(int status)
{
    m_status = status;
    m_running = false;
}
