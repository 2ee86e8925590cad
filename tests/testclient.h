// A guiding client for the tests, with no toolkit: plain POSIX sockets, as a guiding
// program would use, and the frames and log lines it causes.
#ifndef WXORVALIS_TESTS_TESTCLIENT_H
#define WXORVALIS_TESTS_TESTCLIENT_H

#include <string>
#include <vector>

#include <netinet/in.h>

#include "server/frame.h"

/// A plain POSIX client of the guide port, as a guiding program would be.
class TestClient
{
public:
    explicit TestClient(bool connectNow = true, unsigned short port = Frame::kGuidePort);
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool Connect();
    void Send(const std::string& bytes);
    void Close();
    // Closes with a reset instead of a FIN.
    void Reset();
    bool IsOpen() const { return m_fd >= 0; }

    // Every client still open, so that a test's end can close what the test left open.
    static std::vector<TestClient*>& Open();

private:
    unsigned short m_port;
    int m_fd = -1;
};

// A guide port on loopback, as a client addresses it.
sockaddr_in GuidePortAddress(unsigned short port = Frame::kGuidePort);

// A frame as a client writes it, and the log line of its pulse in serial mode.
std::string MakeFrame(unsigned stamp, int ra, int de);
std::string SerialLine(int ra, int de);

#endif // WXORVALIS_TESTS_TESTCLIENT_H
