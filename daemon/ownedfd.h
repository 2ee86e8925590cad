// A descriptor with one owner, which closes it: the server's timers, pipes and sockets.
// Inline, so that the page's library and the server's share it without linking each other.
#ifndef WXORVALIS_DAEMON_OWNEDFD_H
#define WXORVALIS_DAEMON_OWNEDFD_H

#include <unistd.h>

#include <cerrno>
#include <utility>

/// Owns one file descriptor and closes it when it goes or takes another.
class OwnedFd
{
public:
    OwnedFd() = default;
    // Takes `fd`; -1 holds nothing.
    explicit OwnedFd(int fd) : m_fd(fd) {}
    ~OwnedFd() { Reset(); }
    OwnedFd(OwnedFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // -1 when it holds nothing.
    int Get() const { return m_fd; }
    // Closes what it held and takes `fd`; errno stays as it was, so that a caller that
    // closes after a failed call still reads that call's reason.
    void Reset(int fd = -1)
    {
        if (m_fd >= 0 && m_fd != fd)
        {
            const int saved = errno;
            ::close(m_fd);
            errno = saved;
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

#endif // WXORVALIS_DAEMON_OWNEDFD_H
