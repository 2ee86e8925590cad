// The folding of repeated events and of the log's failure lines by a clock the test
// moves: one line a second, and the count of the ones it stands for, without waiting.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/daemonoutputs.h"
#include "daemon/failurelog.h"
#include "daemon/newsstream.h"
#include "daemon/repeatfolder.h"
#include "daemon/stopsignal.h"
#include "server/clocks.h"

namespace
{
/// A monotonic clock that moves only when told.
struct ManualClock
{
    long long nowUs = 5000000;
    RepeatFolder::Clock Function()
    {
        return [this] { return nowUs; };
    }
};

// The log written to memory, each line without its time stamp.
std::vector<std::string> Unstamped(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
    {
        const std::string line = text.substr(begin, end - begin);
        lines.push_back(line.substr(line.find(' ') + 1));
    }
    return lines;
}
} // namespace

TEST(RepeatFolder, ShowsTheFirstOfARunAndThenOneASecond)
{
    ManualClock clock;
    RepeatFolder folder(clock.Function());
    EXPECT_TRUE(folder.Admit());
    clock.nowUs += 999999;
    EXPECT_FALSE(folder.Admit());
    EXPECT_FALSE(folder.Admit());
    clock.nowUs += 1;
    EXPECT_TRUE(folder.Admit());
    EXPECT_EQ(folder.TakeFolded(), 2u);
    EXPECT_FALSE(folder.Admit());
    // A run that ends shows the next event at once, however soon it comes.
    EXPECT_EQ(folder.End(), 1u);
    EXPECT_TRUE(folder.Admit());
    EXPECT_EQ(folder.TakeFolded(), 0u);
}

TEST(FailureLog, WritesALoneFailureAtOnceAndTheRestInOneLineASecond)
{
    ManualClock clock;
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&text, &size);
    // The wall clock the readings are told with; each line names the first of its own.
    const long long wallUs = 1798268447000000;
    const auto at = [&](long long offsetUs) { return wallUs + offsetUs; };
    const auto timeOfDay = [&](long long offsetUs) { return LocalIsoTime(at(offsetUs)).substr(11, 12); };
    {
        NewsStream news;
        const StopSignal stop;
        DaemonOutputs outputs(memory, news, stop);
        FailureLog failures(outputs, clock.Function());
        EXPECT_TRUE(failures.Add(1, 1, at(0)));
        for (int i = 0; i < 999; ++i)
        {
            clock.nowUs += 1000;
            EXPECT_FALSE(failures.Add(1, 1, at(1000 * (i + 1))));
        }
        // A second after the last line: this one and those waiting, in one line.
        clock.nowUs += 1000;
        EXPECT_TRUE(failures.Add(1, 1, at(1000000)));
        // Junk of two connections, the second after the first had gone, in one line.
        EXPECT_FALSE(failures.Add(1, 2, at(1001000)));
        EXPECT_FALSE(failures.Add(2, 3, at(1002000)));
        failures.Flush();
        // Nothing ends the second after a line, however the junk is broken up.
        EXPECT_FALSE(failures.Add(1, 3, at(1003000)));
        clock.nowUs += 1000000;
        EXPECT_TRUE(failures.Add(4, 3, at(2003000)));
        failures.Flush();
        clock.nowUs += 1000000;
        EXPECT_TRUE(failures.Add(1, 3, at(3003000)));
    }
    std::fclose(memory);
    const std::vector<std::string> expected = {
        "HandleINPUT failed",
        "HandleINPUT failed 1000 more times (connection 1, since " + timeOfDay(1000) + ")",
        "HandleINPUT failed 3 more times (connections 2 to 3, since " + timeOfDay(1001000) + ")",
        "HandleINPUT failed 5 more times (connection 3, since " + timeOfDay(1003000) + ")",
        "HandleINPUT failed",
    };
    EXPECT_EQ(Unstamped(text), expected);
    std::free(text);
}
