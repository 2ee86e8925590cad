// The far end for code that connects rather than listens, and a holder of a port.
#ifndef WXORVALIS_TESTS_KIT_TESTLISTENER_H
#define WXORVALIS_TESTS_KIT_TESTLISTENER_H

#include <chrono>
#include <string>

#include <netinet/in.h>

/// A TCP socket bound to a port (one the system picks unless given), listening unless told otherwise.
class TestListener
{
public:
    enum class Mode
    {
        Listening,
        // Bound only: the port stays ours, and a connection to it is refused.
        BoundOnly,
    };

    // `address` INADDR_ANY holds the port on every local address, as another server would.
    explicit TestListener(Mode mode = Mode::Listening, unsigned short port = 0, in_addr_t address = INADDR_LOOPBACK);
    ~TestListener();
    TestListener(const TestListener&) = delete;
    TestListener& operator=(const TestListener&) = delete;

    bool IsOk() const { return m_ok; }
    unsigned short Port() const { return m_port; }
    // Starts listening on the port a BoundOnly listener holds; false, reported, when it cannot.
    bool Listen();
    bool HasPendingConnection() const;
    // The accepted connection's descriptor, the caller's to close; -1, reported, when none
    // came within `limit`.
    int Accept(std::chrono::milliseconds limit) const;
    // Accepts one connection and reads it to its end; every wait is bounded by `limit`.
    std::string ReceiveAll(std::chrono::milliseconds limit) const;

private:
    int m_fd = -1;
    unsigned short m_port = 0;
    bool m_ok = false;
};

#endif // WXORVALIS_TESTS_KIT_TESTLISTENER_H
