// Intake: bursts of 100k frames of 0 and 0 written as fast as the socket takes them, and
// one last frame of RA 1 ms whose first look ends the burst (only the newest waiting
// frame runs, so it runs once every frame before it has been read). Beside it, a plain
// thread reading the same burst in the same frame-sized reads.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "bench/benchkit.h"
#include "server/frame.h"
#include "tests/kit/testlistener.h"
#include "widgets/pushbutton.h"

using namespace bench;

namespace
{
constexpr int kFrames = 100000;
constexpr int kBursts = 3;

std::string Burst()
{
    std::string bytes;
    bytes.reserve((kFrames + 1) * Frame::kSize);
    for (int i = 0; i < kFrames; ++i)
        bytes += MakeFrame(ClientStamp(), 0, 0);
    return bytes;
}

// Frames per second of a plain reader thread taking one burst in frame-sized recv calls.
double FloorRate(const std::string& burst)
{
    TestListener listener;
    TestClient sender(false);
    if (!listener.IsOk() || !sender.Connect(listener.Port()))
        return 0;
    const int receiver = listener.Accept(std::chrono::seconds(5));
    if (receiver < 0)
        return 0;
    std::int64_t done = 0;
    std::thread reader([&] {
        char frame[Frame::kSize];
        std::size_t total = 0;
        while (total < burst.size())
        {
            const ssize_t n = ::recv(receiver, frame, sizeof frame, 0);
            if (n <= 0)
                break;
            total += static_cast<std::size_t>(n);
        }
        done = NowNs();
    });
    const std::int64_t t0 = NowNs();
    sender.Send(burst);
    reader.join();
    ::close(receiver);
    return kFrames / ((done - t0) / 1e9);
}

int Controller(Host& host, const std::string& jsonPath)
{
    TestClient client(false);
    if (!host.ConnectClient(client))
    {
        Say("intake: cannot connect\n");
        return 1;
    }
    std::vector<double> rates;
    std::vector<double> floorRates;
    std::vector<double> calls;
    std::vector<double> callsPerBurst;
    double longest = 0;
    double longestCpu = 0;
    for (int b = 0; b < kBursts; ++b)
    {
        Say("intake: burst %d of %d frames\n", b + 1, kFrames);
        const std::string burst = Burst() + MakeFrame(ClientStamp(), 1, 0);
        const std::size_t shownFrom = ShownLog::Count();
        const std::size_t callsFrom = host.Inputs().Count();
        const std::int64_t t0 = NowNs();
        if (!client.Send(burst))
            return 1;
        // The last frame's pulse: on, then off again.
        const std::int64_t limit = NowNs() + 60000000000LL;
        while (ShownLog::Count() < shownFrom + 2 && NowNs() < limit)
            SleepUs(1000);
        std::int64_t end = 0;
        for (std::size_t s = shownFrom; s < ShownLog::Count(); ++s)
            if (ShownLog::At(s).state == wxPushButton::STATE_PRESSED)
            {
                end = ShownLog::At(s).ns;
                break;
            }
        if (end == 0)
        {
            Say("intake: the last frame never ran\n");
            return 1;
        }
        rates.push_back((kFrames + 1) / ((end - t0) / 1e9));
        const std::size_t callsTo = host.Inputs().Count();
        callsPerBurst.push_back(static_cast<double>(callsTo - callsFrom));
        for (std::size_t c = callsFrom; c < callsTo; ++c)
        {
            const InputCall& call = host.Inputs().At(c);
            const double ms = (call.endNs - call.startNs) / 1e6;
            calls.push_back(ms);
            if (ms > longest)
            {
                longest = ms;
                longestCpu = call.cpuNs / 1e6;
            }
        }
        floorRates.push_back(FloorRate(Burst()));
        SleepUs(200000);
    }

    Json intake;
    intake["frames_per_burst"] = kFrames;
    intake["frames_per_s"] = Summarise(rates);
    intake["floor_frames_per_s"] = Summarise(floorRates);
    intake["input_calls_per_burst"] = Summarise(callsPerBurst);
    intake["input_call_ms"] = Summarise(calls);
    intake["longest_input_call_ms"] = longest;
    intake["longest_input_call_cpu_ms"] = longestCpu;
    return WriteJson(jsonPath, Json{{"intake", intake}}) ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s OUT.json\n", argv[0]);
        return 2;
    }
    const std::string jsonPath = argv[1];
    return Host::Run(argv[0], [&](Host& host) { return Controller(host, jsonPath); });
}
