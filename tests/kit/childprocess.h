// A program that a test or benchmark starts as a child: its command line, environment
// and standard streams, signals, and its exit awaited within a limit.
#ifndef WXORVALIS_TESTS_KIT_CHILDPROCESS_H
#define WXORVALIS_TESTS_KIT_CHILDPROCESS_H

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

/// One child process, killed and reaped on destruction if it still runs.
class ChildProcess
{
public:
    enum class Stream
    {
        Inherit, // ours
        Pipe,    // read into Out or Err
        File,    // appended to Options::file
    };
    struct Options
    {
        // argv[0] is the program: a path, or a name looked up in PATH when `searchPath`.
        std::vector<std::string> argv;
        bool searchPath = false;
        // Variables added or replaced ("NAME=VALUE"), and removed, in the child's copy of ours.
        std::vector<std::string> setEnvironment;
        std::vector<std::string> unsetEnvironment;
        // A pipe for Write, else the child reads ours.
        bool pipeInput = false;
        Stream out = Stream::Inherit;
        Stream err = Stream::Inherit;
        std::string file;
        // A process group of its own, so that SignalGroup reaches what it starts too.
        bool ownGroup = false;
    };

    // A start that fails is reported; the object then stands for a child already gone.
    explicit ChildProcess(const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_started; }
    pid_t Pid() const { return m_pid; }

    void Signal(int signal);
    // The child's process group (its own, with `ownGroup`), itself included.
    void SignalGroup(int signal);

    // Writes all of `text` to its input; false when it no longer reads.
    bool Write(const std::string& text);
    void CloseInput();

    // Takes in what the output pipes hold, waiting at most `limit` for something.
    void Read(std::chrono::milliseconds limit);
    // Reads until the child has closed both output pipes; false when `limit` came first.
    bool ReadToEnd(std::chrono::milliseconds limit);
    bool OutputOpen() const { return m_outFd >= 0 || m_errFd >= 0; }
    const std::string& Out() const { return m_out; }
    const std::string& Err() const { return m_err; }

    // Whether it has exited, without waiting; an exited child is reaped.
    bool Exited();
    // Waits for its exit, reading its output meanwhile; false when `limit` came first.
    bool WaitForExit(std::chrono::milliseconds limit);
    // Sends `signal` (to the whole group with `ownGroup`) and waits for the exit, however long.
    void Stop(int signal);
    // Its exit status once it has exited by itself; -1 while it runs and after a death by signal.
    int ExitStatus() const;

private:
    void Reap(int status);

    bool m_started = false;
    bool m_ownGroup = false;
    pid_t m_pid = -1;
    bool m_running = false;
    int m_status = 0;
    int m_inFd = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_out;
    std::string m_err;
};

#endif // WXORVALIS_TESTS_KIT_CHILDPROCESS_H
