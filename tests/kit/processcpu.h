// The CPU a process uses, read from /proc through a descriptor opened at the start, so
// that it can still be read when the process being watched is this one and has none left.
#ifndef WXORVALIS_TESTS_KIT_PROCESSCPU_H
#define WXORVALIS_TESTS_KIT_PROCESSCPU_H

#include <sys/types.h>

/// A process's user and system CPU time, in seconds, whenever asked.
class ProcessCpu
{
public:
    explicit ProcessCpu(pid_t pid);
    ~ProcessCpu();
    ProcessCpu(const ProcessCpu&) = delete;
    ProcessCpu& operator=(const ProcessCpu&) = delete;

    double Seconds() const;

private:
    int m_stat;
};

#endif // WXORVALIS_TESTS_KIT_PROCESSCPU_H
