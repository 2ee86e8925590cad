// Taking a process's descriptors, and reading what a process holds and has used.
#include "tests/kit/descriptorhog.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/kit/failure.h"

DescriptorHog::DescriptorHog(std::size_t room)
{
    ::getrlimit(RLIMIT_NOFILE, &m_saved);
    rlimit low = m_saved;
    low.rlim_cur = LimitLeaving(::getpid(), room);
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
        ReportFailure(__FILE__, __LINE__, "the descriptor limit cannot be lowered");
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        m_held.push_back(fd);
}

DescriptorHog::~DescriptorHog()
{
    Free(m_held.size());
    ::setrlimit(RLIMIT_NOFILE, &m_saved);
}

void DescriptorHog::Free(std::size_t count)
{
    for (; count > 0 && !m_held.empty(); --count)
    {
        ::close(m_held.back());
        m_held.pop_back();
    }
}

namespace
{
// The numbers of a process's open descriptors, by /proc, but the directory's own.
std::vector<int> Descriptors(pid_t pid)
{
    std::vector<int> numbers;
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir)
        return numbers;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            numbers.push_back(std::atoi(entry->d_name));
    if (pid == ::getpid())
        numbers.erase(std::find(numbers.begin(), numbers.end(), ::dirfd(dir)));
    ::closedir(dir);
    return numbers;
}
} // namespace

std::size_t LimitLeaving(pid_t pid, std::size_t free)
{
    std::vector<int> numbers = Descriptors(pid);
    std::sort(numbers.begin(), numbers.end());
    std::size_t limit = 0;
    for (auto held = numbers.begin(); free > 0; ++limit)
    {
        if (held != numbers.end() && *held == static_cast<int>(limit))
            ++held;
        else
            --free;
    }
    return limit;
}

bool LimitDescriptors(pid_t pid, std::size_t limit)
{
    const rlimit cut{limit, limit};
    return ::prlimit(pid, RLIMIT_NOFILE, &cut, nullptr) == 0;
}
