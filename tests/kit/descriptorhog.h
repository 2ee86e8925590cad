// A process out of file descriptors, as a server with every descriptor held by its peers
// is: this process's own taken up to a low limit, or another's limit cut to what it holds.
#ifndef WXORVALIS_TESTS_KIT_DESCRIPTORHOG_H
#define WXORVALIS_TESTS_KIT_DESCRIPTORHOG_H

#include <cstddef>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

// The sanitizers test whether memory can be read through a pipe of their own, which a
// process with no descriptor left cannot make: their checks of sound objects then fail
// and end it. A process run out of descriptors is not tried under them.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizersNeedDescriptors = true;
#else
inline constexpr bool kSanitizersNeedDescriptors = false;
#endif

/// Holds every descriptor this process may still open, under a soft limit it lowers for its life.
class DescriptorHog
{
public:
    // The soft limit becomes one that leaves `room` descriptors, and all of them are taken.
    explicit DescriptorHog(std::size_t room = 16);
    ~DescriptorHog();
    DescriptorHog(const DescriptorHog&) = delete;
    DescriptorHog& operator=(const DescriptorHog&) = delete;

    // Gives `count` of the held descriptors back.
    void Free(std::size_t count);
    std::size_t Held() const { return m_held.size(); }

private:
    rlimit m_saved{};
    std::vector<int> m_held;
};

// The descriptor limit under which a process has just `free` numbers left: the system
// gives the lowest free number, and one it holds at or above the limit stays open.
std::size_t LimitLeaving(pid_t pid, std::size_t free);
// Cuts another process's descriptor limit, soft and hard, so that it cannot raise it again.
bool LimitDescriptors(pid_t pid, std::size_t limit);

#endif // WXORVALIS_TESTS_KIT_DESCRIPTORHOG_H
