// The folding of repeated lines by a clock the test moves: one line a second, and the
// count of the ones left out, without waiting a second.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/daemonoutputs.h"
#include "daemon/repeatfolder.h"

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

TEST(DaemonOutputsLog, FoldsRepeatedInputFailuresAndSaysHowManyBeforeTheNextLine)
{
    ManualClock clock;
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&text, &size);
    {
        DaemonOutputs outputs(memory, clock.Function());
        for (int i = 0; i < 1500; ++i)
        {
            outputs.Log("HandleINPUT failed\n");
            clock.nowUs += 1000;
        }
        // A valid frame's line is never folded, and it ends the run.
        outputs.Log("Ser [ms]:  RA 00010   DE 00000\n");
        outputs.Log("Ser [ms]:  RA 00010   DE 00000\n");
        outputs.Log("HandleINPUT failed\n");
        outputs.Log("HandleINPUT failed\n");
        outputs.EndFolding();
    }
    std::fclose(memory);
    const std::vector<std::string> expected = {
        "HandleINPUT failed",
        "HandleINPUT failed 999 more times",
        "HandleINPUT failed",
        "HandleINPUT failed 499 more times",
        "Ser [ms]:  RA 00010   DE 00000",
        "Ser [ms]:  RA 00010   DE 00000",
        "HandleINPUT failed",
        "HandleINPUT failed 1 more time",
    };
    EXPECT_EQ(Unstamped(text), expected);
    std::free(text);
}
