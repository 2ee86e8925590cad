// The guide client's connection to the guide server, on the system's socket calls.
#include "tools/guideconnection.h"

#include <chrono>
#include <thread>
#include <vector>

#include "tools/guideclient.h"
#include "tools/socketapi.h"

namespace
{
// An address that never answers would otherwise hold the tool for the system's minutes.
constexpr int kConnectTimeoutMs = 5000;
// A server that stops reading ends the tool rather than hanging it.
constexpr int kSendTimeoutSeconds = 5;

std::string Endpoint(const std::string& host, std::uint16_t port)
{
    return host + " port " + std::to_string(port);
}

// Returns a connected, blocking socket, or kNone with `error` set to the system's code.
// Non-blocking only while connecting, so that the wait can be bounded.
SocketApi::Handle ConnectTo(const SocketApi::Address& address, int& error)
{
    const SocketApi::Handle s = SocketApi::OpenNonBlocking(address, error);
    if (s == SocketApi::kNone)
        return SocketApi::kNone;
    if (SocketApi::StartConnect(s, address, error))
        error = SocketApi::FinishConnect(s, kConnectTimeoutMs);
    else if (error == 0)
        error = SocketApi::Unreachable();
    if (error != 0)
    {
        SocketApi::Close(s);
        return SocketApi::kNone;
    }
    SocketApi::MakeBlocking(s, kSendTimeoutSeconds);
    return s;
}
} // namespace

GuideConnection::GuideConnection(const std::string& host, std::uint16_t port, long waitSeconds,
                                 std::string& message)
{
    SocketApi::Start();
    std::vector<SocketApi::Address> found;
    std::string cause;
    if (!SocketApi::Resolve(host, port, found, cause))
    {
        message = "cannot resolve host '" + host + "': " + cause;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    SocketApi::Handle s = SocketApi::kNone;
    int error = SocketApi::Unreachable();
    for (;;)
    {
        bool refused = false;
        for (auto address = found.begin(); address != found.end() && s == SocketApi::kNone; ++address)
        {
            s = ConnectTo(*address, error);
            refused = refused || (s == SocketApi::kNone && SocketApi::Refused(error));
        }
        if (s != SocketApi::kNone || !refused || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(GuideClient::kWaitRetryMs));
    }
    if (s == SocketApi::kNone)
    {
        message = "cannot connect to " + Endpoint(host, port) + ": " + SocketApi::Cause(error);
        if (SocketApi::Refused(error))
            message += GuideClient::RefusedHint(waitSeconds);
        return;
    }
    m_socket = s;
}

GuideConnection::~GuideConnection()
{
    if (IsOpen())
        SocketApi::Close(m_socket);
}

bool GuideConnection::SendAll(const std::string& bytes, std::string& cause)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        int error = 0;
        const long n = SocketApi::SendSome(m_socket, bytes.data() + sent, bytes.size() - sent, error);
        if (n < 0)
        {
            cause = SocketApi::Cause(SocketApi::SendFailure(error));
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}
