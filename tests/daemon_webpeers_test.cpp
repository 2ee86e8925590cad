// The headless server's web port tried as hostile and careless peers would: slow, idle,
// huge, malformed, smuggling, in bursts, and at the stop. The hostile peers come from
// 127.0.0.2 (and .3), the page that must still be served from 127.0.0.1.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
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
    // With the page's headers; the library's own answer to a head past the connection's
    // pool takes none.
    bool typed = true;
};

std::string Repeated(const std::string& text, int count)
{
    std::string repeated;
    for (int i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

// A refusal is a page's answer too: typed, and with the page's security headers.
void ExpectThePagesHeaders(const std::string& answer, const std::string& what)
{
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    for (const char* header : {"Content-Type: ", "X-Content-Type-Options: nosniff", "Content-Security-Policy: "})
        EXPECT_NE(head.find(header), std::string::npos) << what << ": no " << header << " in\n" << head;
}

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
        {"a head of 40 kB in 1 kB lines", start + Lines(40, 1000) + "\r\n", 431, false},
        {"10,000 headers", start + Lines(10000, 1) + "\r\n", 431, false},
        {"a head of 35 kB in 1 kB lines", start + Lines(35, 1000) + "\r\n", 431},
        {"a request line of 9 kB", "GET /" + std::string(9 * 1024, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414},
        {"a request line of 7 kB in its query", "GET /status?" + std::string(7 * 1024, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200},
        {"a request line of 9 kB in its query", "GET /status?" + std::string(9 * 1024, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414},
        {"a path of 9 kB percent-encoded", "GET /" + Repeated("%61", 3 * 1024) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414},
        {"20 kB of spaces after the method", "GET" + std::string(20 * 1024, ' ') + "/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414},
        {"20 kB of spaces before a header value", start + "X-A:" + std::string(20 * 1024, ' ') + "a\r\n\r\n", 431},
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
        if (c.typed)
            ExpectThePagesHeaders(peer.Received(), c.what);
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

TEST_F(DaemonWebPeers, RefusesAMalformedHeadAndReadsNothingAfterIt)
{
    const std::string host = "Host: 127.0.0.1\r\n";
    const std::string inner = GetRequest("/status");
    const std::string next = GetRequest("/status", "127.0.0.1", true);
    using namespace std::string_literals;
    const SmuggleCase cases[] = {
        {"a space before the colon of Content-Length",
         "GET /status HTTP/1.1\r\n" + host + "Content-Length : " + std::to_string(inner.size()) + "\r\n\r\n" + inner, {400}},
        {"a space before the colon of Transfer-Encoding",
         "GET /status HTTP/1.1\r\n" + host + "Transfer-Encoding : chunked\r\n\r\n0\r\n\r\n" + next, {400}},
        {"a second Host with a space before its colon", "GET /status HTTP/1.1\r\n" + host + "Host : evil.example\r\n\r\n" + next, {400}},
        {"a tab before a colon", "GET /status HTTP/1.1\r\n" + host + "X-A\t: b\r\n\r\n" + next, {400}},
        {"a folded line", "GET /status HTTP/1.1\r\n" + host + "X-A: b\r\n c\r\n\r\n" + next, {400}},
        {"a folded line with a tab", "GET /status HTTP/1.1\r\n" + host + "X-A: b\r\n\tc\r\n\r\n" + next, {400}},
        {"a NUL in the Host after this machine's address", "GET /status HTTP/1.1\r\nHost: 127.0.0.1\0.evil.example\r\n\r\n"s + next, {400}},
        {"a NUL in the Host after localhost", "GET /status HTTP/1.1\r\nHost: localhost\0.evil.example\r\n\r\n"s + next, {400}},
        {"a CR in a value", "GET /status HTTP/1.1\r\n" + host + "X-A: a\rb\r\n\r\n" + next, {400}},
        {"a control byte in a value", "GET /status HTTP/1.1\r\n" + host + "X-A: a\x01" "b\r\n\r\n" + next, {400}},
        {"a NUL at the end of the target", "GET /status\0 HTTP/1.1\r\n"s + host + "\r\n" + next, {400}},
        {"a NUL in the target", "GET /index.html\0.png HTTP/1.1\r\n"s + host + "\r\n" + next, {400}},
        {"an encoded NUL at the end of the target", "GET /status%00 HTTP/1.1\r\n" + host + "\r\n" + next, {400}},
        {"an encoded NUL before a picture's extension", "GET /index.html%00.png HTTP/1.1\r\n" + host + "\r\n" + next, {400}},
        {"an encoded NUL before a way out", "GET /app.js%00/../../etc/passwd HTTP/1.1\r\n" + host + "\r\n" + next, {400}},
        {"an encoded NUL in the query", "GET /status?a=%00 HTTP/1.1\r\n" + host + "\r\n" + next, {400}},
        {"a control byte in the target", "GET /sta\x01tus HTTP/1.1\r\n" + host + "\r\n" + next, {400}},
        {"two spaces after the method", "GET  /status HTTP/1.1\r\n" + host + "\r\n" + next, {400}},
        // What a browser sends, which must not be caught with them.
        {"cookies, tabs around a value and a query",
         "GET /status?a=b&c=%41 HTTP/1.1\r\n" + host + "Cookie: a=b; c=d\r\nX-A:\tv\t\r\nX-B:\r\n\r\n" + next, {200, 200}},
        {"bare line feeds", "GET /status HTTP/1.1\nHost: 127.0.0.1\nConnection: close\n\n", {200}},
    };
    for (const SmuggleCase& c : cases)
    {
        HttpPeer peer(web, kHostile);
        peer.Send(c.request);
        EXPECT_TRUE(peer.WaitForClose(2s)) << c.what;
        EXPECT_EQ(StatusCodes(peer.Received()), c.statuses) << c.what;
        if (c.statuses.front() != 200)
            ExpectThePagesHeaders(peer.Received(), c.what);
    }
}

TEST_F(DaemonWebPeers, AnswersHeadAsGetWithoutABodyAndKeepsTheConnection)
{
    for (const char* path : {"/", "/status", "/events", "/vendor/uplot/uPlot.iife.min.js"})
    {
        HttpPeer peer(web, kHostile);
        peer.Send("HEAD " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" +
                  GetRequest("/status", "127.0.0.1", true));
        EXPECT_TRUE(peer.WaitForClose(2s)) << path;
        const std::string& answers = peer.Received();
        EXPECT_EQ(StatusCodes(answers), (std::vector<int>{200, 200})) << path << ":\n" << answers;
        // Nothing between the first answer's head and the second answer.
        const std::size_t end = answers.find("\r\n\r\n");
        EXPECT_EQ(answers.compare(end + 4, 9, "HTTP/1.1 "), 0) << path << ":\n" << answers;
        const std::string head = answers.substr(0, end);
        if (std::string(path) == "/events")
        {
            EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos) << head;
        }
    }
    EXPECT_EQ(Status(web)["pages"], 0);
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

TEST_F(DaemonWebPeers, LetsOneAddressHoldNoMoreThanItsShareOfConnectionsAndPages)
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
    int streaming = 0;
    int turnedAway = 0;
    for (const auto& page : pages)
    {
        page->WaitFor("\r\n\r\n", 2s);
        const std::vector<int> codes = StatusCodes(page->Received());
        streaming += codes == std::vector<int>{200} ? 1 : 0;
        turnedAway += codes == std::vector<int>{503} ? 1 : 0;
    }
    EXPECT_EQ(streaming, 8);
    EXPECT_EQ(turnedAway, 56);
    HttpPeer owner(web);
    owner.Send(GetRequest("/events"));
    EXPECT_TRUE(owner.WaitFor("event: hello", 2s)) << owner.Received();
    EXPECT_EQ(Status(web)["pages"], 9);
}

// Peers from 127.0.0.2 on, `perAddress` from each.
std::vector<std::unique_ptr<HttpPeer>> PagesFromMany(unsigned short web, int count, int perAddress, int receiveBuffer)
{
    std::vector<std::unique_ptr<HttpPeer>> pages;
    for (int i = 0; i < count; ++i)
    {
        const std::string from = "127.0.0." + std::to_string(2 + i / perAddress);
        pages.push_back(std::make_unique<HttpPeer>(web, from.c_str(), receiveBuffer));
        pages.back()->Send(GetRequest("/events"));
    }
    return pages;
}

TEST_F(DaemonWebPeers, LetsGoOfPagesThatTakeNothingSoThatAnotherGetsItsPlace)
{
    // Every place taken by pages that read nothing, eight from each of eight addresses.
    const auto stalled = PagesFromMany(web, 64, 8, 4096);
    const auto full = std::chrono::steady_clock::now() + 5s;
    while (Status(web)["pages"] != 64 && std::chrono::steady_clock::now() < full)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(Status(web)["pages"], 64);
    EXPECT_EQ(StatusCodes(Ask(web, GetRequest("/events", "127.0.0.1", true), 1s)), std::vector<int>{503});
    // Events come at a walk: the sockets' buffers would take them for half a minute.
    TestClient client(false);
    ASSERT_TRUE(client.Connect(daemon.WaitForPort()));
    const auto started = std::chrono::steady_clock::now();
    bool served = false;
    while (!served && std::chrono::steady_clock::now() - started < 15s)
    {
        client.Send(MakeFrame(ClientStamp(), 0, 0));
        daemon.Poll();
        HttpPeer owner(web);
        owner.Send(GetRequest("/events"));
        served = owner.WaitFor("event: hello", 300ms);
    }
    EXPECT_TRUE(served) << "no place for the owner's page in 15 s";
    EXPECT_GT(Status(web)["pages_dropped"].get<int>(), 0);
}

TEST_F(DaemonWebPeers, GivesAPageItsPlaceBackAsSoonAsItsBrowserLeaves)
{
    for (int i = 0; i < 64; ++i)
    {
        const std::string from = "127.0.0." + std::to_string(1 + i % 8);
        HttpPeer page(web, from.c_str());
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
    int from; // the peers' first address 127.0.0.N, and the next for each eight pages
};

TEST(DaemonWebStop, EndsWithinASecondWhateverThePeersDoAndEachReadingStreamSeesItsEnd)
{
    const StopCase cases[] = {
        {"a slow peer", 0, 1, "GET /status HTTP/1.1\r\nHost: 127", 2},
        {"an idle peer", 0, 1, "", 2},
        {"a page that stopped reading", 600, 0, "", 2},
        {"64 open streams", 0, 64, GetRequest("/events"), 1},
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
            const std::string from = "127.0.0." + std::to_string(c.from + i / 8);
            peers.push_back(std::make_unique<HttpPeer>(web, from.c_str()));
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

// Every context switch of every thread of `pid` so far: each is a wakeup or a preemption.
long long ContextSwitches(pid_t pid)
{
    long long switches = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
    {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
        {
            if (line.find("ctxt_switches:") != std::string::npos)
                switches += std::stoll(line.substr(line.find(':') + 1));
        }
    }
    return switches;
}

TEST(DaemonWebIdle, WakesNoThreadWhileNoPeerIsThere)
{
    DaemonProcess daemon({"--port", "0", "--http", "0"});
    ASSERT_NE(daemon.WaitForWebPort(), 0);
    // A peer that came and went leaves no deadline behind either.
    EXPECT_EQ(StatusCodes(Ask(daemon.WaitForWebPort(), GetRequest("/status", "127.0.0.1", true))),
              std::vector<int>{200});
    std::this_thread::sleep_for(500ms);
    const long long before = ContextSwitches(daemon.Pid());
    std::this_thread::sleep_for(3s);
    // A watcher that looked every 100 ms would have woken 30 times.
    EXPECT_LE(ContextSwitches(daemon.Pid()) - before, 2);
}

TEST(DaemonWebDescriptors, KeepsRoomForTheGuideClientWhenWebPeersTakeAllTheyMay)
{
    DaemonProcess daemon({"--port", "0", "--http", "0"}, {}, {"prlimit", "--nofile=256"});
    const unsigned short web = daemon.WaitForWebPort();
    EXPECT_TRUE(daemon.WaitForText("descriptor limit of 256 is too low for 768 web connections: at most 192"));
    std::vector<std::unique_ptr<HttpPeer>> peers;
    for (int i = 0; i < 300; ++i)
        peers.push_back(std::make_unique<HttpPeer>(web, i % 2 ? kHostile : kHostileToo));
    std::this_thread::sleep_for(300ms);
    TestClient client(false);
    ASSERT_TRUE(client.Connect(daemon.WaitForPort()));
    EXPECT_TRUE(daemon.WaitForText("New client connection accepted", 1, 2s));
}
