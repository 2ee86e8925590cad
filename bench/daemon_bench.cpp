// The headless server's pulse accuracy as its own record reports it: real frames over
// loopback into the built wxorvalisd, each output's recorded on-time against the length
// asked for, beside a bare clock_nanosleep of the same length in this process.
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/measure.h"
#include "bench/recordingdaemon.h"
#include "tests/kit/frames.h"
#include "tests/kit/testclient.h"

using namespace bench;

namespace
{
struct Length
{
    int ms;
    int frames; // each frame carries both axes, so it gives two pulses
};
const Length kLengths[] = {{10, 25}, {20, 25}, {50, 25}, {150, 25}, {1000, 10}};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s WXORVALISD OUT.json\n", argv[0]);
        return 2;
    }
    const std::string program = argv[1];
    const std::string jsonPath = argv[2];
    std::map<int, std::vector<double>> floors;
    std::map<int, std::vector<double>> errors[2];
    for (int parallel = 0; parallel < 2; ++parallel)
    {
        RecordingDaemon server(program, jsonPath + ".record.jsonl",
                               parallel ? std::vector<std::string>{"--parallel"} : std::vector<std::string>{});
        const unsigned short port = server.Port();
        TestClient client(false);
        if (port == 0 || !client.Connect(port))
        {
            Say("daemon: cannot reach wxorvalisd\n");
            return 1;
        }
        std::size_t lines = 0;
        for (const Length& length : kLengths)
        {
            Say("daemon: %s %d ms\n", parallel ? "parallel" : "serial", length.ms);
            for (int k = 0; k < length.frames; ++k)
            {
                // All four outputs in turn: RA+ with DE-, then RA- with DE+.
                const int sign = k % 2 ? -1 : 1;
                client.Send(MakeFrame(ClientStamp(), sign * length.ms, -sign * length.ms));
                nlohmann::json line;
                if (!server.Line(++lines, 4 * length.ms + 5000, line) || line["verdict"] != "ran")
                {
                    Say("daemon: a pulse was not recorded as run\n");
                    return 1;
                }
                for (const auto& output : line["outputs"])
                {
                    const double on = (output["off_mono_us"].get<double>() - output["on_mono_us"].get<double>()) / 1e3;
                    errors[parallel][length.ms].push_back(on - length.ms);
                }
                const double slept = TimedSleepMs(length.ms);
                floors[length.ms].push_back(slept - length.ms);
                SleepUs(2000);
            }
        }
    }

    Json daemon;
    for (const Length& length : kLengths)
        daemon[std::to_string(length.ms)] = PulseRow(floors[length.ms], errors[0][length.ms], errors[1][length.ms]);
    return WriteJson(jsonPath, Json{{"daemon", daemon}}) ? 0 : 1;
}
