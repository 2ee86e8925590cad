// Log growth: frames of 0 and 0 arriving one by one through the event loop, each sent as
// soon as the previous one has been handled, so that every frame is its own socket event
// and writes its own log line. At 1k, 10k, 100k and 500k lines it reads the cost per frame
// over the last 1000 frames (wall between handler starts, process CPU, the handler alone)
// and the resident set size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/textctrl.h>

#include "app/dialog.h"
#include "bench/benchkit.h"

using namespace bench;

namespace
{
constexpr std::size_t kWindow = 1000;

int Controller(Host& host, const std::string& jsonPath, std::size_t lastCheckpoint)
{
    std::vector<std::size_t> checkpoints;
    for (std::size_t c : {std::size_t{1000}, std::size_t{10000}, std::size_t{100000}, std::size_t{500000}})
        if (c <= lastCheckpoint)
            checkpoints.push_back(c);
    TestClient client(false);
    if (!host.ConnectClient(client))
    {
        Say("loggrowth: cannot connect\n");
        return 1;
    }
    const std::size_t callsFrom = host.Inputs().Count();
    const long rssStart = RssBytes();

    Json growth;
    growth["window"] = kWindow;
    growth["rss_start"] = rssStart;
    std::int64_t windowWall = 0;
    std::int64_t windowCpu = 0;
    std::int64_t started = NowNs();
    std::size_t next = 0;
    for (std::size_t i = 1; next < checkpoints.size(); ++i)
    {
        if (i == checkpoints[next] - kWindow + 1)
        {
            windowWall = NowNs();
            windowCpu = ProcessCpuNs();
        }
        // Stamped as it is sent, so that no frame is ever late however long the run takes.
        if (!client.Send(MakeFrame(ClientStamp(), 0, 0)) ||
            !host.Inputs().WaitForCount(callsFrom + i, std::chrono::seconds(10)))
        {
            Say("loggrowth: frame %zu was not handled\n", i);
            return 1;
        }
        if (i % 50000 == 0)
            Say("loggrowth: %zu lines, %.1f s\n", i, (NowNs() - started) / 1e9);
        if (i == checkpoints[next])
        {
            const double wallMs = (NowNs() - windowWall) / 1e6 / kWindow;
            const double cpuMs = (ProcessCpuNs() - windowCpu) / 1e6 / kWindow;
            std::vector<double> handler;
            std::vector<double> handlerCpu;
            std::vector<double> cycle;
            for (std::size_t c = callsFrom + i - kWindow; c < callsFrom + i; ++c)
            {
                const InputCall& call = host.Inputs().At(c);
                handler.push_back((call.endNs - call.startNs) / 1e6);
                handlerCpu.push_back(call.cpuNs / 1e6);
                if (c > callsFrom + i - kWindow)
                    cycle.push_back((call.startNs - host.Inputs().At(c - 1).startNs) / 1e6);
            }
            Json& checkpoint = growth[std::to_string(i)];
            checkpoint["lines"] = i;
            checkpoint["wall_ms_per_frame"] = wallMs;
            checkpoint["cpu_ms_per_frame"] = cpuMs;
            checkpoint["cycle_ms"] = Summarise(cycle);
            checkpoint["handler_ms"] = Summarise(handler);
            checkpoint["handler_cpu_ms"] = Summarise(handlerCpu);
            checkpoint["rss"] = RssBytes();
            ++next;
        }
    }
    growth["seconds"] = (NowNs() - started) / 1e9;
    // Every frame must have written its line, or the figures above measure something else.
    int lines = 0;
    host.OnGui([&] {
        lines = static_cast<wxTextCtrl*>(host.Dialog()->FindWindow(wxOrvalisDialog::ID_TEXTCTRL1))->GetNumberOfLines();
    });
    growth["log_lines_at_end"] = lines;
    return WriteJson(jsonPath, Json{{"loggrowth", growth}}) ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s OUT.json [LAST_CHECKPOINT]\n", argv[0]);
        return 2;
    }
    const std::string jsonPath = argv[1];
    const std::size_t last = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 500000;
    return Host::Run(argv[0], [&](Host& host) { return Controller(host, jsonPath, last); });
}
