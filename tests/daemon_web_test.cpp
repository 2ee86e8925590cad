// The headless server's web page from outside, over loopback HTTP: its command line, the
// counters and states of /status, that nothing but GET is served, and that a page which
// stops reading is dropped without holding a pulse up. The hub's queues on their own too.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "daemon/web/webhub.h"
#include "daemon/web/webserver.h"
#include "tests/kit/daemonprocess.h"
#include "tests/kit/frames.h"
#include "tests/kit/testclient.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace
{
int Connect(unsigned short port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const sockaddr_in where = LoopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0)
        ADD_FAILURE() << "cannot connect to the web port " << port;
    return fd;
}

// One request on a connection of its own, and the whole answer, read until the server closes.
std::string Request(unsigned short port, const std::string& method, const std::string& path,
                    const std::string& host = "127.0.0.1")
{
    const int fd = Connect(port);
    const std::string request = method + " " + path + " HTTP/1.1\r\nHost: " + host +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 5000) > 0)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

int StatusCode(const std::string& answer)
{
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

json Status(unsigned short port)
{
    const std::string answer = Request(port, "GET", "/status");
    const std::size_t body = answer.find("\r\n\r\n");
    EXPECT_EQ(StatusCode(answer), 200) << answer;
    return body == std::string::npos ? json() : json::parse(answer.substr(body + 4), nullptr, false);
}

// Polls /status until `ready` holds; fails the test after `limit`.
template <typename Ready>
json WaitForStatus(DaemonProcess& daemon, unsigned short port, Ready ready, const char* what,
                   std::chrono::milliseconds limit = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    json status = Status(port);
    while (!ready(status))
    {
        daemon.Poll();
        if (std::chrono::steady_clock::now() > deadline)
        {
            ADD_FAILURE() << "timed out waiting for " << what << "; /status: " << status.dump();
            break;
        }
        std::this_thread::sleep_for(20ms);
        status = Status(port);
    }
    return status;
}
} // namespace

struct HttpOptionCase
{
    std::vector<std::string> args;
    int status;
    const char* says; // the error line, or the web page's address
};

TEST(DaemonWebCommandLine, TakesAPortWithAnOptionalAddressAndSaysWhatItCannotUse)
{
    const HttpOptionCase cases[] = {
        {{"--http", "0"}, -1, "Web page: http://127.0.0.1:"},
        {{"--http", "127.0.0.2:0"}, -1, "Web page: http://127.0.0.2:"},
        {{"--http", "8o80"}, 2, "--http: not a port number (0-65535): '8o80'"},
        {{"--http", "127.0.0.1:65536"}, 2, "--http: not a port number"},
        {{"--http", "127.0.0.1:"}, 2, "--http: not a port number"},
        {{"--http", "localhost:8080"}, 2, "--http: not an IPv4 address before ':'"},
        {{"--http", ":8080"}, 2, "--http: not an IPv4 address before ':'"},
        {{"--http"}, 2, "'--http' needs an argument"},
        {{"--http", "192.0.2.1:0"}, 1, "cannot serve the web page on 192.0.2.1 port 0: Cannot assign requested address"},
    };
    for (const HttpOptionCase& c : cases)
    {
        std::vector<std::string> args{"--port", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        DaemonProcess daemon(args);
        const std::string what = c.args.back();
        if (c.status < 0)
        {
            EXPECT_TRUE(daemon.WaitForText(c.says)) << what;
            continue;
        }
        EXPECT_EQ(daemon.Wait(), c.status) << what;
        EXPECT_NE(daemon.Err().find(c.says), std::string::npos) << what << ": " << daemon.Err();
    }
}

TEST(DaemonWebCommandLine, ExitsWithOneWhenTheWebPortIsTaken)
{
    DaemonProcess first({"--port", "0", "--http", "0"});
    const unsigned short port = first.WaitForWebPort();
    // The library's own default would let the second server share the port.
    DaemonProcess second({"--port", "0", "--http", std::to_string(port)});
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_EQ(second.Err(), "wxorvalisd: cannot serve the web page on 127.0.0.1 port " + std::to_string(port) +
                                ": Address already in use (is another server on it? give the page another with "
                                "--http [ADDR:]PORT)\n");
}

TEST(DaemonWebStatus, CountsTheFramesAndTellsTheGuidingClient)
{
    DaemonProcess daemon({"--port", "0", "--http", "0", "--parallel", "--max-pulse", "300"});
    const unsigned short guide = daemon.WaitForPort();
    const unsigned short web = daemon.WaitForWebPort();
    json status = Status(web);
    EXPECT_EQ(status["client"], json({{"connected", false}, {"connection", 0}}));
    EXPECT_EQ(status["mount"], nullptr);
    EXPECT_EQ(status["mode"], "parallel");

    TestClient client(false);
    ASSERT_TRUE(client.Connect(guide));
    WaitForStatus(daemon, web, [](const json& s) { return s["client"]["connected"] == true; }, "the client connected");
    client.Send(MakeFrame(100000, 400, -20));
    status = WaitForStatus(daemon, web, [](const json& s) { return !s["pulse"].is_null(); }, "the pulse under way");
    EXPECT_EQ(status["pulse"]["ra"], 300) << "the length run, not the one asked";
    EXPECT_EQ(status["pulse"]["de"], -20);
    EXPECT_EQ(status["pulse"]["mode"], "parallel");
    status = WaitForStatus(daemon, web, [](const json& s) { return s["ran"] == 1; }, "the frame that ran");
    EXPECT_EQ(status["pulse"], nullptr);
    EXPECT_EQ(status["carried_out"], 1);
    EXPECT_EQ(status["capped"], 1);
    // The client's clock fell back 2.5 s: late by the first frame's time base.
    client.Send(MakeFrame(97500, 40, 0));
    WaitForStatus(daemon, web, [](const json& s) { return s["late"] == 1; }, "the late frame");
    client.Send(std::string("junkjunkjunkjunkjunkj"));
    status = WaitForStatus(daemon, web, [](const json& s) { return s["invalid"] == 1; }, "the invalid reading");
    EXPECT_EQ(status["ran"], 1);
    EXPECT_EQ(status["not_carried_out"], 0);
    EXPECT_EQ(status["stopped"], 0);
    EXPECT_EQ(status["client"], json({{"connected", true}, {"connection", 1}}));
    EXPECT_EQ(status["outputs"], json({{"RA+", false}, {"RA-", false}, {"DE+", false}, {"DE-", false}}));

    TestClient second(false);
    ASSERT_TRUE(second.Connect(guide));
    client.Close();
    WaitForStatus(daemon, web, [](const json& s) { return s["client"]["connection"] == 2; }, "the waiting client taken");
    second.Close();
    status = WaitForStatus(daemon, web, [](const json& s) { return s["client"]["connected"] == false; }, "no client");
    EXPECT_EQ(status["client"]["connection"], 2);
}

TEST(DaemonWebStatus, ServesOnlyGetAndOnlyToThisMachinesNames)
{
    DaemonProcess daemon({"--port", "0", "--http", "0"});
    const unsigned short web = daemon.WaitForWebPort();
    for (const char* path : {"/", "/status", "/events", "/images/pad_right_active.png"})
        for (const char* method : {"POST", "PUT", "DELETE", "PATCH"})
        {
            const std::string answer = Request(web, method, path);
            EXPECT_EQ(StatusCode(answer), 405) << method << " " << path;
            EXPECT_NE(answer.find("Allow: GET, HEAD"), std::string::npos) << method << " " << path;
        }
    EXPECT_EQ(StatusCode(Request(web, "GET", "/nothing")), 404);
    EXPECT_EQ(StatusCode(Request(web, "GET", "/", "localhost:" + std::to_string(web))), 200);
    EXPECT_EQ(StatusCode(Request(web, "GET", "/status", "attacker.example:" + std::to_string(web))), 403);
    const std::string picture = Request(web, "GET", "/images/pad_right_active.png");
    EXPECT_NE(picture.find("Content-Type: image/png"), std::string::npos);
    EXPECT_NE(picture.find("\x89PNG"), std::string::npos);
}

TEST(DaemonWebStatus, DropsAPageThatStopsReadingAndCountsItWhileThePulsesKeepTime)
{
    char dir[] = "/tmp/wxorvalisd-web-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string record = std::string(dir) + "/run.jsonl";
    DaemonProcess daemon({"--port", "0", "--http", "0", "--record", record});
    const unsigned short guide = daemon.WaitForPort();
    const unsigned short web = daemon.WaitForWebPort();
    // A page that asks for the stream and never reads it, its receive window kept small.
    const int stalled = Connect(web, 4096);
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(stalled, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    WaitForStatus(daemon, web, [](const json& s) { return s["pages"] == 1; }, "the stalled page open");

    TestClient client(false);
    ASSERT_TRUE(client.Connect(guide));
    const auto started = std::chrono::steady_clock::now();
    json status;
    for (int frame = 0; frame < 5000 && (frame % 100 != 0 || (status = Status(web))["pages_dropped"] == 0); ++frame)
    {
        client.Send(MakeFrame(ClientStamp(), 0, 0));
        daemon.Poll();
        std::this_thread::sleep_for(1ms);
    }
    status = Status(web);
    EXPECT_EQ(status["pages_dropped"], 1);
    EXPECT_EQ(status["pages"], 0);
    EXPECT_EQ(status["events_lost"], 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);

    const long long ran = status["ran"].get<long long>();
    const auto lastLine = [&record] {
        std::ifstream in(record);
        std::string line;
        std::string last;
        while (std::getline(in, line))
            last = line;
        return last;
    };
    client.Send(MakeFrame(ClientStamp(), 100, 0));
    // Frames of the loop may still be on their way and be counted after `ran` was read, so
    // the pulse is awaited by its own record line: a stop before it would cut it short.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (lastLine().find("\"ra\":100,") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    {
        daemon.Poll();
        std::this_thread::sleep_for(20ms);
    }
    WaitForStatus(daemon, web, [&](const json& s) { return s["ran"] > ran && s["pulse"].is_null(); },
                  "the pulse after the drop");
    daemon.Signal(SIGTERM);
    // The stalled page holds no stop up; the bound only catches a hang.
    EXPECT_EQ(daemon.Wait(10s), 0);
    const json last = json::parse(lastLine());
    std::remove(record.c_str());
    rmdir(dir);
    ASSERT_EQ(last["ra"], 100) << last.dump();
    EXPECT_EQ(last["stopped"], false) << last.dump();
    const json& span = last["outputs"][0];
    // Loosely: the stalled page is not the pulse's business.
    EXPECT_NEAR(span["off_mono_us"].get<long long>() - span["on_mono_us"].get<long long>(), 100000, 20000);
    ::close(stalled);
}

TEST(WebHub, DropsAPageThatFallsAWholeQueueBehindAndKeepsServingTheOthers)
{
    WebHub::Limits limits;
    limits.perPage = 8;
    WebHub hub(limits);
    std::vector<WebHub::Event> start;
    const std::shared_ptr<WebHub::Page> slow = hub.Open(start);
    const std::shared_ptr<WebHub::Page> keeping = hub.Open(start);
    std::vector<WebHub::Event> kept;
    std::vector<WebHub::Event> batch;
    for (int i = 0; i < 40; ++i)
    {
        hub.Switch(SwitchNews{Output::RaPlus, i % 2 == 0, i, i});
        hub.Settle();
        ASSERT_TRUE(hub.Next(*keeping, batch, 0ms));
        kept.insert(kept.end(), batch.begin(), batch.end());
    }
    EXPECT_FALSE(hub.Next(*slow, batch, 0ms));
    EXPECT_EQ(kept.size(), 40u);
    EXPECT_EQ(kept.back()->find("event: output\ndata: {\"output\":\"RA+\",\"on\":false,\"mono_us\":39"), 0u) << *kept.back();
    const json status = json::parse(hub.Status());
    EXPECT_EQ(status["pages_dropped"], 1);
    EXPECT_EQ(status["pages"], 1);
}

TEST(WebHub, StartsANewPageFromTheHistoryAndTheOutputsOnNow)
{
    WebHub hub;
    hub.Log(LogNews{"2026-12-22T05:01:02.345+00:00 New client connection accepted", 1000});
    hub.Switch(SwitchNews{Output::DeMinus, true, 5, 2000});
    hub.Switch(SwitchNews{Output::RaPlus, true, 6, 2001});
    hub.Switch(SwitchNews{Output::RaPlus, false, 7, 2002});
    hub.Settle();
    std::vector<WebHub::Event> start;
    ASSERT_TRUE(hub.Open(start));
    ASSERT_EQ(start.size(), 3u);
    EXPECT_EQ(start[0]->find("event: hello\n"), 0u);
    EXPECT_NE(start[0]->find("\"outputs\":{\"RA+\":false,\"RA-\":false,\"DE+\":false,\"DE-\":true}"), std::string::npos)
        << *start[0];
    EXPECT_NE(start[1]->find("New client connection accepted"), std::string::npos) << *start[1];
    EXPECT_EQ(*start[2], "event: output\ndata: {\"output\":\"DE-\",\"on\":true,\"mono_us\":5,\"wall_us\":2000}\n\n");
}

TEST(WebHub, StartsAPageOpenedMidPulseWithTheSwitchesOfThePulseSoFar)
{
    WebHub hub;
    hub.Pulse(PulseNews{3000, -2000, false, 1000});
    hub.Switch(SwitchNews{Output::RaPlus, true, 10, 1010});
    hub.Switch(SwitchNews{Output::RaPlus, false, 3010, 4010});
    hub.Switch(SwitchNews{Output::DeMinus, true, 3011, 4011});
    hub.Settle();
    std::vector<WebHub::Event> start;
    ASSERT_TRUE(hub.Open(start));
    ASSERT_EQ(start.size(), 4u);
    EXPECT_EQ(start[0]->find("event: hello\n"), 0u);
    // RA+ already run is there to draw, on and off, and DE- on now.
    EXPECT_EQ(*start[1], "event: output\ndata: {\"output\":\"RA+\",\"on\":true,\"mono_us\":10,\"wall_us\":1010}\n\n");
    EXPECT_EQ(*start[2], "event: output\ndata: {\"output\":\"RA+\",\"on\":false,\"mono_us\":3010,\"wall_us\":4010}\n\n");
    EXPECT_EQ(*start[3], "event: output\ndata: {\"output\":\"DE-\",\"on\":true,\"mono_us\":3011,\"wall_us\":4011}\n\n");

    // Once the frame's record ends the pulse, a page starts from its record line instead.
    hub.Switch(SwitchNews{Output::DeMinus, false, 5011, 6011});
    FrameFacts ran;
    ran.verdict = FrameVerdict::Run;
    ran.carriedOut = true;
    ran.wallUs = 6012;
    hub.Record(ran, "{\"frame\":1}");
    hub.Settle();
    ASSERT_TRUE(hub.Open(start));
    ASSERT_EQ(start.size(), 2u);
    EXPECT_EQ(*start[1], "event: record\ndata: {\"frame\":1}\n\n");
}

struct FactsCountCase
{
    FrameFacts facts;
    const char* counter; // the one counter it adds to, besides "ran" for every frame that ran
    int by;
};

TEST(WebHub, CountsEachFrameUnderTheNameTheRecordGivesIt)
{
    auto ran = [](bool carriedOut) {
        FrameFacts facts;
        facts.verdict = FrameVerdict::Run;
        facts.carriedOut = carriedOut;
        return facts;
    };
    FrameFacts late;
    late.verdict = FrameVerdict::Late;
    FrameFacts invalid;
    invalid.reads = 7;
    const FactsCountCase cases[] = {
        {ran(true), "carried_out", 1},
        {ran(false), "not_carried_out", 1},
        {late, "late", 1},
        {invalid, "invalid", 7},
    };
    const char* const counters[] = {"carried_out", "not_carried_out", "late", "invalid", "stopped", "capped"};
    for (const FactsCountCase& c : cases)
    {
        WebHub hub;
        hub.Record(c.facts, "{}");
        hub.Settle();
        const json status = json::parse(hub.Status());
        for (const char* counter : counters)
            EXPECT_EQ(status[counter], std::string(counter) == c.counter ? c.by : 0) << counter << " after " << c.counter;
        EXPECT_EQ(status["ran"], c.facts.verdict == FrameVerdict::Run ? 1 : 0) << c.counter;
    }
    // A stopped or capped pulse is also carried out or not: those two are counted besides.
    WebHub hub;
    FrameFacts stopped = ran(false);
    stopped.stopped = true;
    stopped.capped = true;
    hub.Record(stopped, "{}");
    hub.Settle();
    const json status = json::parse(hub.Status());
    EXPECT_EQ(status["not_carried_out"], 1);
    EXPECT_EQ(status["stopped"], 1);
    EXPECT_EQ(status["capped"], 1);
    EXPECT_EQ(status["carried_out"], 0);
}

int OpenDescriptors()
{
    int open = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    while (fds && ::readdir(fds))
        ++open;
    ::closedir(fds);
    return open - 3; // ".", ".." and the listing's own
}

TEST(WebServerDescriptors, SaysOnceASecondWithACountWhenItRunsOut)
{
    WebHub hub;
    WebServer server(hub);
    std::mutex mutex;
    std::vector<std::string> said;
    server.SetLog([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        said.push_back(line);
    });
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    // Sockets opened first, then connected past what this process may still open.
    std::vector<int> waiting;
    for (int i = 0; i < 20; ++i)
        waiting.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 2);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const sockaddr_in where = LoopbackAddress(server.Port());
    for (int fd : waiting)
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines = said;
    }
    ASSERT_FALSE(lines.empty()) << "nothing said of running out";
    EXPECT_LE(lines.size(), 2u);
    EXPECT_NE(lines.front().find("Web page: out of descriptors, "), std::string::npos) << lines.front();
    for (int fd : waiting)
        ::close(fd);
    server.Stop();
}
