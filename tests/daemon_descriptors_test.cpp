// The headless server with every descriptor held by its web pages: a guide client that
// comes then waits, quietly, until one frees.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/kit/daemonprocess.h"
#include "tests/kit/descriptorhog.h"
#include "tests/kit/frames.h"
#include "tests/kit/httppeer.h"
#include "tests/kit/processcpu.h"
#include "tests/kit/testclient.h"

using namespace std::chrono_literals;

// The accept of the guide client fails. Tried at every report of the toolkit, which each
// accept re-arms, it spun a core and wrote tens of thousands of lines a second.
TEST(DaemonOutOfDescriptors, WritesAFailedAcceptOnceThenOnceASecondAndServesTheClientOnceADescriptorFrees)
{
    if (kSanitizersNeedDescriptors)
        GTEST_SKIP() << "the sanitizers' checks need descriptors of their own";
    DaemonProcess daemon{{"--port", "0", "--http", "0"}};
    const unsigned short port = daemon.WaitForPort();
    const unsigned short web = daemon.WaitForWebPort();
    ASSERT_NE(port, 0);
    ASSERT_NE(web, 0);
    const pid_t pid = daemon.Pid();
    const ProcessCpu cpu(pid);
    // Room for three pages, which take it.
    constexpr std::size_t kPages = 3;
    const std::size_t limit = LimitLeaving(pid, kPages);
    ASSERT_TRUE(LimitDescriptors(pid, limit));
    std::vector<std::unique_ptr<HttpPeer>> pages;
    for (std::size_t i = 0; i < kPages; ++i)
    {
        pages.push_back(std::make_unique<HttpPeer>(web));
        ASSERT_TRUE(pages.back()->Send(GetRequest("/events")));
        ASSERT_TRUE(pages.back()->WaitFor("event: hello", 5s));
    }
    ASSERT_GT(LimitLeaving(pid, 1), limit) << "the pages hold every descriptor left";

    const std::size_t before = daemon.LogLines().size();
    const double cpuBefore = cpu.Seconds();
    const auto from = std::chrono::steady_clock::now();
    TestClient client(false);
    ASSERT_TRUE(client.Connect(port));
    // Its log and the pages read as they come: a server blocked on a full pipe, or one
    // that drops a page for falling behind and so frees its descriptor, would spin no more.
    while (std::chrono::steady_clock::now() - from < 2500ms)
    {
        daemon.Poll();
        for (const auto& page : pages)
            page->Read(0ms);
        std::this_thread::sleep_for(10ms);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    EXPECT_LT((cpu.Seconds() - cpuBefore) / seconds, 0.1);

    // The guide port's lines; the web side says on its own lines when it runs out.
    const std::vector<std::string> log = daemon.LogLines();
    std::vector<std::string> during;
    std::copy_if(log.begin() + static_cast<long>(before), log.end(), std::back_inserter(during),
                 [](const std::string& line) { return line.rfind("Web page:", 0) != 0; });
    ASSERT_GE(during.size(), 2u);
    EXPECT_EQ(during[0], "OnServerEvent: wxSOCKET_CONNECTION");
    EXPECT_EQ(during[1], "Error: couldn't accept a new connection");
    const std::regex folded("Error: couldn't accept a new connection [0-9]+ more times?");
    const auto other = std::find_if(during.begin() + 2, during.end(),
                                    [&](const std::string& line) { return !std::regex_match(line, folded); });
    EXPECT_TRUE(other == during.end()) << "after the first failure only its counts, not: " << *other;
    EXPECT_LE(during.size(), 2u + static_cast<std::size_t>(seconds)) << "one line a second at most after the first, in " << seconds << " s";

    pages.pop_back();
    ASSERT_TRUE(daemon.WaitForText("New client connection accepted", 1, 3s));
    ASSERT_TRUE(client.Send(MakeFrame(1, 20, 0)));
    EXPECT_TRUE(daemon.WaitForText("Ser [ms]:  RA 00020   DE 00000"));
}
