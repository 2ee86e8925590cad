// A process's CPU time from its /proc stat.
#include "tests/kit/processcpu.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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
    text[got] = '\0';
    // The command may hold blanks; the fields after its closing parenthesis do not.
    // utime and stime are the 12th and 13th of those. No stream: this may run with no
    // descriptor left, where the sanitizers' checks of a stream's set-up go wrong.
    const char* field = std::strrchr(text, ')');
    if (!field)
        return 0;
    ++field;
    for (int i = 0; i < 11 && field; ++i)
        field = std::strchr(field + 1, ' ');
    if (!field)
        return 0;
    char* end = nullptr;
    const double user = std::strtod(field, &end);
    const double system = std::strtod(end, nullptr);
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
