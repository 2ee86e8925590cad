// The headless server's web port tried as hostile and careless peers would: slow, idle,
// huge, malformed, smuggling, in bursts, and at the stop. The hostile peers come from
// 127.0.0.2 (and .3), the page that must still be served from 127.0.0.1.
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/kit/daemonprocess.h"
#include "tests/kit/frames.h"
#include "tests/kit/httppeer.h"
#include "tests/kit/testclient.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace
{
const char* const kHostile = "127.0.0.2";
const char* const kHostileToo = "127.0.0.3";

// One request from 127.0.0.1 on a connection of its own, and what came back within `limit`.
std::string Ask(unsigned short port, const std::string& request, std::chrono::milliseconds limit = 5s)
{
    HttpPeer peer(port);
    EXPECT_TRUE(peer.Send(request));
    peer.WaitForClose(limit);
    return peer.Received();
}

json Status(unsigned short port)
{
    const std::string answer = Ask(port, GetRequest("/status", "127.0.0.1", true));
    const std::size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? json() : json::parse(answer.substr(body + 4), nullptr, false);
}

std::string Body(const std::string& answer)
{
    const std::size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

// `frames` empty frames run, so that a page opened now starts with a long history. Each is
// sent once the one before has run: frames that come together run only the newest.
void RunFrames(DaemonProcess& daemon, unsigned short web, int frames)
{
    TestClient client(false);
    ASSERT_TRUE(client.Connect(daemon.WaitForPort()));
    for (int frame = 1; frame <= frames; ++frame)
    {
        client.Send(MakeFrame(ClientStamp(), 0, 0));
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (Status(web)["ran"] != frame && std::chrono::steady_clock::now() < deadline)
            daemon.Poll();
        ASSERT_EQ(Status(web)["ran"], frame);
    }
}

// A page that asks for the stream and then stops reading, its receive window kept small.
std::unique_ptr<HttpPeer> StalledPage(unsigned short web)
{
    auto page = std::make_unique<HttpPeer>(web, kHostile, 4096);
    EXPECT_TRUE(page->Send(GetRequest("/events")));
    return page;
}

class DaemonWebPeers : public ::testing::Test
{
protected:
    DaemonProcess daemon{{"--port", "0", "--http", "0"}};
    const unsigned short web = daemon.WaitForWebPort();
};
} // namespace

TEST_F(DaemonWebPeers, AnswersTheStatusWhileSlowAndIdlePeersHoldOnAndCutsThemAtTheirLimits)
{
    std::vector<std::unique_ptr<HttpPeer>> slow;
    std::vector<std::unique_ptr<HttpPeer>> idle;
    const auto connected = std::chrono::steady_clock::now();
    for (int i = 0; i < 80; ++i)
    {
        slow.push_back(std::make_unique<HttpPeer>(web, kHostile));
        ASSERT_TRUE(slow.back()->Send("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
        idle.push_back(std::make_unique<HttpPeer>(web, kHostileToo));
    }
    // Each slow peer sends a byte per round, a round a time until its head deadline.
    const auto trickle = [&] {
        for (const auto& peer : slow)
            peer->Send("x");
    };
    for (int round = 0; round < 10; ++round)
    {
        trickle();
        const std::string answer = Ask(web, GetRequest("/status", "127.0.0.1", true), 1s);
        ASSERT_EQ(StatusCodes(answer), std::vector<int>{200}) << "round " << round << ": " << answer;
    }
    while (std::chrono::steady_clock::now() - connected < 5s)
    {
        trickle();
        std::this_thread::sleep_for(200ms);
    }
    int open = 0;
    for (const auto& peer : slow)
        open += peer->WaitForClose(1s) ? 0 : 1;
    EXPECT_EQ(open, 0) << "slow peers still open past the head deadline";
    open = 0;
    for (const auto& peer : idle)
        open += peer->WaitForClose(1s) ? 0 : 1;
    EXPECT_EQ(open, 0) << "idle peers still open past the idle limit";
}

struct HostCase
{
    std::string host;
    int status;
};

TEST_F(DaemonWebPeers, AnswersOnlyRequestsNamingThisServerExactly)
{
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    const std::string port = std::to_string(web);
    const HostCase cases[] = {
        {"127.0.0.1", 200},
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"LocalHost", 200},
        {name, 200},
        {"127.0.0.1.evil.example", 403},
        {"127.0.0.1.evil.example:" + port, 403},
        {"localhost.evil.example", 403},
        {std::string(name) + ".evil.example", 403},
        {"127.0.0.2:" + port, 403},
        {"127.0.0.1:" + port + "0", 403},
        {"127.0.0.1:", 403},
        {"", 403},
    };
    for (const HostCase& c : cases)
        EXPECT_EQ(StatusCodes(Ask(web, GetRequest("/status", c.host, true))), std::vector<int>{c.status}) << c.host;
    const std::string twoHosts = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n";
    EXPECT_EQ(StatusCodes(Ask(web, twoHosts)), std::vector<int>{403});
}

TEST_F(DaemonWebPeers, ServesTheWholeFileHoweverManyRangesAreAsked)
{
    std::string ranges = "0-";
    for (int i = 1; i < 2000; ++i)
        ranges += ",0-";
    for (const char* path : {"/", "/vendor/uplot/uPlot.iife.min.js"})
    {
        const std::string whole = Body(Ask(web, GetRequest(path, "127.0.0.1", true)));
        const std::string ranged = Ask(web, "GET " + std::string(path) +
                                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nRange: bytes=" +
                                                ranges + "\r\n\r\n");
        EXPECT_EQ(StatusCodes(ranged), std::vector<int>{200}) << path;
        EXPECT_EQ(Body(ranged).size(), whole.size()) << path;
    }
}

struct HeadCase
{
    const char* what;
    std::string request;
    int status;
};

std::string Lines(int count, std::size_t length)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "X-" + std::to_string(i) + ": " + std::string(length, 'a') + "\r\n";
    return lines;
}

TEST_F(DaemonWebPeers, RefusesHeadsPastTheirLimitsAndClosesTheConnection)
{
    const std::string start = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const HeadCase cases[] = {
        {"a header line of 7 kB", start + Lines(1, 7 * 1024) + "\r\n", 200},
        {"a header line of 9 kB", start + Lines(1, 9 * 1024) + "\r\n", 431},
        {"a head of 30 kB in 1 kB lines", start + Lines(30, 1000) + "\r\n", 200},
        {"a head of 40 kB in 1 kB lines", start + Lines(40, 1000) + "\r\n", 431},
        {"10,000 headers", start + Lines(10000, 1) + "\r\n", 431},
        {"a request line of 9 kB", "GET /" + std::string(9 * 1024, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414},
    };
    for (const HeadCase& c : cases)
    {
        HttpPeer peer(web, kHostile);
        peer.Send(c.request + (c.status == 200 ? GetRequest("/status", "127.0.0.1", true) : ""));
        peer.WaitForClose(2s);
        EXPECT_TRUE(peer.Closed()) << c.what;
        const std::vector<int> codes = StatusCodes(peer.Received());
        ASSERT_FALSE(codes.empty()) << c.what;
        EXPECT_EQ(codes.front(), c.status) << c.what;
    }
}

TEST_F(DaemonWebPeers, ClosesOnAHugeHeaderLineWithoutTakingItAllIn)
{
    HttpPeer peer(web, kHostile);
    ASSERT_TRUE(peer.Send("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Huge: "));
    const std::string chunk(64 * 1024, 'a');
    std::size_t sent = 0;
    while (sent < 32u * 1024 * 1024 && peer.Send(chunk))
        sent += chunk.size();
    // What was sent before the close is mostly what the sockets' buffers took.
    EXPECT_LT(sent, 16u * 1024 * 1024);
    peer.WaitForClose(2s);
    EXPECT_TRUE(peer.Closed());
    // The reset for the unread rest may overtake the answer; an answer that came is this one.
    const std::vector<int> codes = StatusCodes(peer.Received());
    EXPECT_TRUE(codes.empty() || codes == std::vector<int>{431}) << peer.Received();
}

struct SmuggleCase
{
    const char* what;
    std::string request;
    std::vector<int> statuses;
};

TEST_F(DaemonWebPeers, ReadsNoRequestHiddenInAnotherAndAnswersEveryPipelinedOne)
{
    const std::string inner = GetRequest("/status");
    const std::string chunked = "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n" + [&] {
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", inner.size());
        return std::string(size) + inner + "\r\n0\r\n\r\n";
    }();
    std::string pipelined;
    for (int i = 0; i < 99; ++i)
        pipelined += GetRequest("/status");
    pipelined += GetRequest("/status", "127.0.0.1", true);
    const SmuggleCase cases[] = {
        {"a refused POST whose body is a request",
         "POST /status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(inner.size()) + "\r\n\r\n" + inner,
         {405}},
        {"a POST with Transfer-Encoding and Content-Length", "POST /status HTTP/1.1\r\nHost: 127.0.0.1\r\n" + chunked, {400}},
        {"a GET with Transfer-Encoding and Content-Length", "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n" + chunked, {400}},
        {"a GET with a body that is a request",
         "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(inner.size()) + "\r\n\r\n" + inner,
         {400}},
        {"100 pipelined requests", pipelined, std::vector<int>(100, 200)},
    };
    for (const SmuggleCase& c : cases)
    {
        HttpPeer peer(web, kHostile);
        peer.Send(c.request);
        EXPECT_TRUE(peer.WaitForClose(2s)) << c.what;
        EXPECT_EQ(StatusCodes(peer.Received()), c.statuses) << c.what;
    }
}

// Connects `count` sockets at once, without waiting for each; how long the slowest took.
std::chrono::milliseconds ConnectAtOnce(unsigned short port, int count, std::vector<int>& fds)
{
    const auto started = std::chrono::steady_clock::now();
    std::vector<pollfd> waiting;
    for (int i = 0; i < count; ++i)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, i % 2 ? kHostile : kHostileToo, &from.sin_addr);
        ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        const sockaddr_in to = LoopbackAddress(port);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        fds.push_back(fd);
        waiting.push_back(pollfd{fd, POLLOUT, 0});
    }
    for (std::size_t done = 0; done < waiting.size();)
    {
        if (::poll(waiting.data(), waiting.size(), 5000) <= 0)
            break;
        for (pollfd& p : waiting)
            if (p.revents != 0 && p.fd >= 0)
            {
                p.fd = -1;
                ++done;
            }
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

TEST_F(DaemonWebPeers, TakesABurstOfConnectionsAtOnceAndThousandsInARow)
{
    std::vector<int> fds;
    // A dropped SYN would cost its peer a second's retransmit.
    EXPECT_LT(ConnectAtOnce(web, 128, fds), 900ms);
    for (int fd : fds)
        ::close(fd);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(HttpPeer(web, kHostile).Connected()) << "cycle " << i;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(StatusCodes(Ask(web, GetRequest("/status", "127.0.0.1", true), 1s)), std::vector<int>{200});
}

TEST_F(DaemonWebPeers, LetsOneAddressHoldNoMoreThanItsShareButAllOfItsPages)
{
    std::vector<std::unique_ptr<HttpPeer>> pages;
    for (int i = 0; i < 64; ++i)
    {
        pages.push_back(std::make_unique<HttpPeer>(web, kHostile));
        pages.back()->Send(GetRequest("/events"));
    }
    std::vector<std::unique_ptr<HttpPeer>> idle;
    for (int i = 0; i < 250; ++i)
        idle.push_back(std::make_unique<HttpPeer>(web, kHostile));
    std::this_thread::sleep_for(300ms);
    int refused = 0;
    for (const auto& peer : idle)
    {
        peer->Read(0ms);
        refused += peer->Closed() ? 1 : 0;
    }
    EXPECT_GT(refused, 50) << "connections from one address past its cap";
    for (const auto& page : pages)
        EXPECT_TRUE(page->WaitFor("event: hello", 2s));
    EXPECT_EQ(Status(web)["pages"], 64);
}

TEST_F(DaemonWebPeers, GivesAPageItsPlaceBackAsSoonAsItsBrowserLeaves)
{
    for (int i = 0; i < 64; ++i)
    {
        HttpPeer page(web);
        ASSERT_TRUE(page.Send(GetRequest("/events")));
        ASSERT_TRUE(page.WaitFor("event: hello", 2s)) << "page " << i;
    }
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (Status(web)["pages"] != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Status(web)["pages"], 0);
    EXPECT_EQ(Status(web)["pages_dropped"], 0);
}

TEST_F(DaemonWebPeers, CountsAPageWhoseWritesTimedOutAsDropped)
{
    RunFrames(daemon, web, 600);
    // Its start alone (the history) is more than the sockets hold; nothing more comes, so
    // the hub never finds it a queue behind.
    const std::unique_ptr<HttpPeer> stalled = StalledPage(web);
    const auto deadline = std::chrono::steady_clock::now() + 8s;
    json status = Status(web);
    while (status["pages_dropped"] == 0 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(100ms);
        status = Status(web);
    }
    EXPECT_EQ(status["pages_dropped"], 1) << status.dump();
    EXPECT_EQ(status["pages"], 0);
}

struct StopCase
{
    const char* peers;
    int frames; // run first, for a page's start to fill the sockets
    int pages;
    std::string request;
    const char* from;
};

TEST(DaemonWebStop, EndsWithinASecondWhateverThePeersDoAndEachReadingStreamSeesItsEnd)
{
    const StopCase cases[] = {
        {"a slow peer", 0, 1, "GET /status HTTP/1.1\r\nHost: 127", kHostile},
        {"an idle peer", 0, 1, "", kHostile},
        {"a page that stopped reading", 600, 0, "", kHostile},
        {"64 open streams", 0, 64, GetRequest("/events"), "127.0.0.1"},
    };
    for (const StopCase& c : cases)
    {
        DaemonProcess daemon({"--port", "0", "--http", "0"});
        const unsigned short web = daemon.WaitForWebPort();
        std::unique_ptr<HttpPeer> stalled;
        if (c.frames != 0)
        {
            RunFrames(daemon, web, c.frames);
            stalled = StalledPage(web);
        }
        std::vector<std::unique_ptr<HttpPeer>> peers;
        for (int i = 0; i < c.pages; ++i)
        {
            peers.push_back(std::make_unique<HttpPeer>(web, c.from));
            peers.back()->Send(c.request);
        }
        const bool streams = c.request.find("/events") != std::string::npos;
        for (const auto& peer : peers)
            EXPECT_TRUE(!streams || peer->WaitFor("event: hello", 2s)) << c.peers;
        daemon.Signal(SIGTERM);
        EXPECT_EQ(daemon.Wait(1s), 0) << c.peers;
        for (const auto& peer : peers)
        {
            peer->WaitForClose(1s);
            if (streams)
            {
                EXPECT_EQ(peer->Received().substr(peer->Received().size() - 5), "0\r\n\r\n") << c.peers;
            }
        }
    }
}
