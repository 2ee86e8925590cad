// Pulse on-time accuracy: real frames over loopback into the real dialog, each output's
// on-time read between the moments its new looks reached the X server, beside a bare
// clock_nanosleep of the same length on the same (GUI) thread.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "bench/benchkit.h"
#include "server/kestrin.h"
#include "widgets/pushbutton.h"

using namespace bench;

namespace
{
struct Length
{
    int ms;
    int frames; // each frame carries both axes, so it gives two pulses
};
// BENCH_SWITCHES=N repeats the lone switch N times (for a profiler); BENCH_QUICK=1 runs the
// 10 ms pulses only.
constexpr int kSwitches = 200;
const Length kLengths[] = {{10, 25}, {20, 25}, {50, 25}, {150, 25}, {1000, 10}};

// The on-times (ms) of every output switched on and off among the looks shown since `from`.
std::vector<double> OnTimes(std::size_t from, std::size_t to)
{
    std::map<long, std::int64_t> onSince;
    std::vector<double> times;
    for (std::size_t i = from; i < to; ++i)
    {
        const Shown& s = ShownLog::At(i);
        auto it = onSince.find(s.id);
        if (s.state == wxPushButton::STATE_PRESSED)
        {
            if (it == onSince.end())
                onSince[s.id] = s.ns;
        }
        else if (it != onSince.end())
        {
            times.push_back((s.ns - it->second) / 1e6);
            onSince.erase(it);
        }
    }
    return times;
}

// Waits until `count` looks have been shown; a pulse of one second needs a little more.
bool WaitForShown(std::size_t count, int timeoutMs)
{
    const std::int64_t end = NowNs() + timeoutMs * 1000000LL;
    while (ShownLog::Count() < count)
    {
        if (NowNs() > end)
            return false;
        SleepUs(500);
    }
    return true;
}

int Controller(Host& host, const std::string& jsonPath, const std::string& samplesPath)
{
    TestClient client(false);
    if (!host.ConnectClient(client))
    {
        Say("pulse: cannot connect\n");
        return 1;
    }
    FILE* samples = samplesPath.empty() ? nullptr : std::fopen(samplesPath.c_str(), "w");
    if (samples)
        std::fprintf(samples, "# kind\tlength_ms\terror_ms\n");

    // One switch alone, on and off, as a pulse makes it: what each on-time carries on top
    // of its sleep.
    std::vector<double> switchOn;
    std::vector<double> switchOff;
    host.OnGui([&] {
        const char* count = getenv("BENCH_SWITCHES");
        const int switches = count ? std::atoi(count) : kSwitches;
        for (int i = 0; i < switches; ++i)
        {
            const std::int64_t t0 = NowNs();
            host.Dialog()->SetRaPlus(true);
            const std::int64_t t1 = NowNs();
            host.Dialog()->StopRa();
            const std::int64_t t2 = NowNs();
            switchOn.push_back((t1 - t0) / 1e6);
            switchOff.push_back((t2 - t1) / 1e6);
        }
    });

    std::map<int, std::vector<double>> floors;
    std::map<int, std::vector<double>> errors[2];
    for (int parallel = 0; parallel < 2; ++parallel)
    {
        host.OnGui([&] { host.Dialog()->GetServer()->SetParallel(parallel != 0); });
        for (const Length& length : kLengths)
        {
            if (getenv("BENCH_QUICK") && length.ms > 10)
                break;
            Say("pulse: %s %d ms\n", parallel ? "parallel" : "serial", length.ms);
            for (int k = 0; k < length.frames; ++k)
            {
                // All four outputs in turn: RA+ with DE-, then RA- with DE+.
                const int sign = k % 2 ? -1 : 1;
                const std::size_t from = ShownLog::Count();
                client.Send(MakeFrame(ClientStamp(), sign * length.ms, -sign * length.ms));
                if (!WaitForShown(from + 4, 4 * length.ms + 5000))
                {
                    Say("pulse: a pulse did not finish\n");
                    return 1;
                }
                const std::vector<double> times = OnTimes(from, from + 4);
                for (double t : times)
                {
                    errors[parallel][length.ms].push_back(t - length.ms);
                    if (samples)
                        std::fprintf(samples, "%s\t%d\t%.4f\n", parallel ? "parallel" : "serial", length.ms,
                                     t - length.ms);
                }
                // The floor on the GUI thread, where wxMilliSleep runs, with the loop idle.
                double slept = 0;
                host.OnGui([&] { slept = TimedSleepMs(length.ms); });
                floors[length.ms].push_back(slept - length.ms);
                if (samples)
                    std::fprintf(samples, "floor\t%d\t%.4f\n", length.ms, slept - length.ms);
                SleepUs(2000);
            }
        }
    }
    if (samples)
        std::fclose(samples);

    Json pulse;
    pulse["switch_on_ms"] = Summarise(switchOn);
    pulse["switch_off_ms"] = Summarise(switchOff);
    for (const Length& length : kLengths)
    {
        if (getenv("BENCH_QUICK") && length.ms > 10)
            break;
        pulse[std::to_string(length.ms)] = PulseRow(floors[length.ms], errors[0][length.ms], errors[1][length.ms]);
    }
    return WriteJson(jsonPath, Json{{"pulse", pulse}}) ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s OUT.json [SAMPLES.tsv]\n", argv[0]);
        return 2;
    }
    const std::string jsonPath = argv[1];
    const std::string samplesPath = argc > 2 ? argv[2] : "";
    return Host::Run(argv[0], [&](Host& host) { return Controller(host, jsonPath, samplesPath); });
}
