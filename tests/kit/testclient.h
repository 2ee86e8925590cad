// The one loopback client of the tests and benchmarks.
#ifndef WXORVALIS_TESTS_KIT_TESTCLIENT_H
#define WXORVALIS_TESTS_KIT_TESTCLIENT_H

#include <string>
#include <vector>

#include <netinet/in.h>

// A loopback port as a client addresses it, and the guide port among them.
sockaddr_in LoopbackAddress(unsigned short port);
sockaddr_in GuidePortAddress();

/// A plain POSIX client of a loopback port, Nagle off, as a guiding program on the same machine would be.
class TestClient
{
public:
    // Connects to the guide port at once unless told not to; a failure is reported.
    explicit TestClient(bool connectNow = true);
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // Closes any earlier connection first. A refusal is only returned: tests expect some.
    bool Connect();
    bool Connect(unsigned short port);
    // Writes all of `bytes`, blocking unless the socket was made non-blocking; reports and
    // returns false when they did not all go.
    bool Send(const std::string& bytes);
    void Close();
    // Closes with a reset instead of a FIN.
    void Reset();
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    // Every client still open, so that a test's end can close what the test left open.
    // Connect and Close may run on other threads; read this on the test's own.
    static std::vector<TestClient*>& Open();

private:
    int m_fd = -1;
};

#endif // WXORVALIS_TESTS_KIT_TESTCLIENT_H
