// A process's CPU time from its /proc stat.
#include "tests/kit/processcpu.h"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "tests/kit/failure.h"

ProcessCpu::ProcessCpu(pid_t pid) : m_stat(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC))
{
    if (m_stat < 0)
        ReportFailure(__FILE__, __LINE__, "the process's stat cannot be read");
}

ProcessCpu::~ProcessCpu()
{
    if (m_stat >= 0)
        ::close(m_stat);
}

double ProcessCpu::Seconds() const
{
    char text[1024];
    const ssize_t got = ::pread(m_stat, text, sizeof text - 1, 0);
    if (got <= 0)
        return 0;
    const std::string stat(text, static_cast<std::size_t>(got));
    // The command may hold blanks; the fields after its closing parenthesis do not.
    // utime and stime are the 12th and 13th of those.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 11; ++i)
        fields >> field;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
