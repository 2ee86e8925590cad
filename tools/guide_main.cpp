// wxorvalis-guide: checks its whole command line, then connects to the guide server,
// sends its frames (or raw text, or a frame for each line of standard input) and closes.
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "server/duetimesleep.h"
#include "server/frame.h"
#include "tools/guideclient.h"
#include "tools/guideconnection.h"

namespace
{
constexpr int kRunFailed = 1;
constexpr int kBadInput = 2; // a bad command line, or --stdin input that is bad or cannot be read

void Complain(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", GuideClient::kProgramName, message.c_str());
}

// Frames are stamped on the monotonic clock, which the schedule's sleeps also keep to, so
// that stamps lie as far apart as the schedule.
timespec ClientClock()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

std::uint64_t Ms(const timespec& time)
{
    return static_cast<std::uint64_t>(time.tv_sec) * 1000u + static_cast<std::uint64_t>(time.tv_nsec) / 1000000u;
}

std::int64_t WallClockMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string Endpoint(const GuideClient::Options& options)
{
    return options.host + " port " + std::to_string(options.port);
}

// Sends `bytes` and, when asked, tells of it as the frame `shown` asks; false, having
// complained, when the connection is lost.
bool Send(GuideConnection& connection, const std::string& bytes, const GuideClient::Options& shown)
{
    std::string cause;
    if (!connection.SendAll(bytes, cause))
    {
        Complain("lost the connection to " + Endpoint(shown) + ": " + cause);
        return false;
    }
    if (shown.verbose)
        std::fprintf(stderr, "%s\n", GuideClient::SentLine(WallClockMs(), bytes, shown).c_str());
    return true;
}

// Frame i goes at i intervals after the first: a frame held up (a slow send, a long
// wakeup) does not push back the ones after it, so --interval 1 sends 1000 a second.
int SendRepeated(GuideConnection& connection, const GuideClient::Options& options)
{
    DueTimeSleep schedule;
    const timespec start = ClientClock();
    for (long i = 0; i < options.repeat; ++i)
    {
        if (i > 0)
            schedule.SleepFor(static_cast<unsigned long>(options.intervalMs));
        // Stamped just before it goes, so that the server's lateness test sees the real delay.
        const std::uint64_t clockMs = i == 0 ? Ms(start) : Ms(ClientClock());
        const std::string bytes =
            options.raw ? options.rawText
                        : FormatGuideFrame(GuideClient::StampClockMs(options, Ms(start), clockMs),
                                                   options.ra, options.de);
        if (!Send(connection, bytes, options))
            return kRunFailed;
    }
    return 0;
}

// One line with its line break, however long; false at the end of the input or on an
// error, before anything of a line was read.
bool ReadLine(std::FILE* in, std::string& line)
{
    line.clear();
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, in))
    {
        line += chunk;
        if (line.back() == '\n')
            return true;
    }
    return !line.empty();
}

// Each line's frame goes as soon as the line is read; nothing after a bad line is read.
int SendLines(GuideConnection& connection, const GuideClient::Options& options)
{
    std::string line;
    long number = 0;
    std::uint64_t firstClockMs = 0;
    bool first = true;
    int status = 0;
    while (status == 0 && ReadLine(stdin, line))
    {
        ++number;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        const GuideClient::InputLine input = GuideClient::ParseInputLine(line);
        if (!input.error.empty())
        {
            Complain("standard input line " + std::to_string(number) + ": " + input.error);
            status = kBadInput;
        }
        else if (!input.blank)
        {
            const std::uint64_t clockMs = Ms(ClientClock());
            if (first)
                firstClockMs = clockMs;
            first = false;
            GuideClient::Options shown = options;
            shown.ra = input.ra;
            shown.de = input.de;
            const std::string frame =
                FormatGuideFrame(GuideClient::StampClockMs(options, firstClockMs, clockMs), input.ra, input.de);
            if (!Send(connection, frame, shown))
                status = kRunFailed;
        }
    }
    if (status == 0 && std::ferror(stdin))
    {
        Complain(std::string("cannot read standard input: ") + std::strerror(errno));
        status = kBadInput;
    }
    return status;
}
} // namespace

int main(int argc, char* argv[])
{
    GuideClient::Options options;
    const std::string error = GuideClient::ParseCommandLine(argc, argv, options);
    if (!error.empty())
    {
        Complain(error);
        std::fputs(GuideClient::UsageHint().c_str(), stderr);
        return kBadInput;
    }
    if (options.help || options.version)
    {
        std::fputs((options.help ? GuideClient::UsageText() : GuideClient::VersionText()).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : kRunFailed;
    }

    std::string message;
    GuideConnection connection(options.host, options.port, options.waitSeconds, message);
    if (!connection.IsOpen())
    {
        Complain(message);
        return kRunFailed;
    }
    return options.fromStdin ? SendLines(connection, options) : SendRepeated(connection, options);
}
