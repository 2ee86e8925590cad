// The headless server's web port under a crowd of hostile peers: /status answered to a
// well-behaved page on 127.0.0.1, and the recorded pulse on-time error, in alternating
// blocks without and with 200 slow and 200 idle peers on other addresses of 127/8 (who
// come back as soon as they are cut); and the server's memory for each such peer.
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/measure.h"
#include "bench/recordingdaemon.h"
#include "tests/kit/frames.h"
#include "tests/kit/httppeer.h"
#include "tests/kit/testclient.h"

using namespace bench;

namespace
{
constexpr int kPeers = 200;     // of each kind
constexpr int kPerAddress = 50; // under the server's cap for one address
constexpr int kPulseMs = 50;
constexpr int kFramesPerBlock = 25;
constexpr int kBlocks = 4; // alternating, without peers first
constexpr int kAsksPerFrame = 4;

/// The hostile peers: slow ones sending their head a byte each round, idle ones sending
/// nothing, every one reconnecting once the server lets it go; on a thread of their own.
class Crowd
{
public:
    Crowd(unsigned short port, bool slow, bool idle) : m_port(port), m_thread([=] { Run(slow, idle); }) {}
    ~Crowd()
    {
        m_running = false;
        m_thread.join();
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;
    unsigned long Reconnects() const { return m_reconnects; }
    bool Ready() const { return m_ready; }

private:
    std::unique_ptr<HttpPeer> Join(int index, int base, bool slow)
    {
        const std::string from = "127.0.0." + std::to_string(base + index / kPerAddress);
        auto peer = std::make_unique<HttpPeer>(m_port, from.c_str());
        if (slow)
            peer->Send("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        return peer;
    }

    void Run(bool slow, bool idle)
    {
        std::vector<std::unique_ptr<HttpPeer>> slowPeers;
        std::vector<std::unique_ptr<HttpPeer>> idlePeers;
        for (int i = 0; i < kPeers; ++i)
        {
            if (slow)
                slowPeers.push_back(Join(i, 2, true));
            if (idle)
                idlePeers.push_back(Join(i, 2 + kPeers / kPerAddress, false));
        }
        m_ready = true;
        while (m_running)
        {
            for (int i = 0; i < static_cast<int>(slowPeers.size()); ++i)
            {
                if (!slowPeers[i]->Send("x"))
                {
                    slowPeers[i] = Join(i, 2, true);
                    ++m_reconnects;
                }
            }
            for (int i = 0; i < static_cast<int>(idlePeers.size()); ++i)
            {
                idlePeers[i]->Read(std::chrono::milliseconds(0));
                if (idlePeers[i]->Closed())
                {
                    idlePeers[i] = Join(i, 2 + kPeers / kPerAddress, false);
                    ++m_reconnects;
                }
            }
            SleepUs(200000);
        }
    }

    unsigned short m_port;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_ready{false};
    std::atomic<unsigned long> m_reconnects{0};
    std::thread m_thread;
};

long RssKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void AwaitReady(const Crowd& crowd)
{
    while (!crowd.Ready())
        SleepUs(10000);
    // Every peer has been taken in and has sent a few bytes.
    SleepUs(1500000);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s WXORVALISD OUT.json\n", argv[0]);
        return 2;
    }
    const std::string jsonPath = argv[2];
    Json figures;
    // Each kind on a server of its own, so that neither takes memory the other freed.
    for (const bool slow : {true, false})
    {
        Say("webpeers: %d %s peers for the memory\n", kPeers, slow ? "slow" : "idle");
        RecordingDaemon alone(argv[1], jsonPath + ".memory.jsonl", {"--http", "0"});
        const unsigned short port = alone.WebPort();
        const long beforeKb = RssKb(alone.Pid());
        Crowd crowd(port, slow, !slow);
        AwaitReady(crowd);
        figures[slow ? "rss_kb_per_slow_peer" : "rss_kb_per_idle_peer"] =
            static_cast<double>(RssKb(alone.Pid()) - beforeKb) / kPeers;
    }

    RecordingDaemon server(argv[1], jsonPath + ".record.jsonl", {"--http", "0"});
    const unsigned short guide = server.Port();
    const unsigned short web = server.WebPort();
    TestClient client(false);
    if (guide == 0 || web == 0 || !client.Connect(guide))
    {
        Say("webpeers: cannot reach wxorvalisd\n");
        return 1;
    }

    std::vector<double> status[2];
    std::vector<double> errors[2];
    unsigned long unanswered[2] = {0, 0};
    unsigned long reconnects = 0;
    std::size_t lines = 0;
    for (int block = 0; block < kBlocks; ++block)
    {
        const int crowded = block % 2;
        Say("webpeers: block %d, %s\n", block + 1, crowded ? "200 slow and 200 idle peers" : "no other peer");
        std::unique_ptr<Crowd> crowd;
        if (crowded)
        {
            crowd = std::make_unique<Crowd>(web, true, true);
            AwaitReady(*crowd);
        }
        for (int k = 0; k < kFramesPerBlock; ++k)
        {
            const int sign = k % 2 ? -1 : 1;
            client.Send(MakeFrame(ClientStamp(), sign * kPulseMs, 0));
            // While the pulse runs.
            for (int ask = 0; ask < kAsksPerFrame; ++ask)
            {
                const std::int64_t start = NowNs();
                HttpPeer page(web);
                page.Send(GetRequest("/status", "127.0.0.1", true));
                page.WaitForClose(std::chrono::seconds(2));
                if (StatusCodes(page.Received()) == std::vector<int>{200})
                    status[crowded].push_back((NowNs() - start) / 1e6);
                else
                    ++unanswered[crowded];
            }
            nlohmann::json line;
            if (!server.Line(++lines, 5000, line) || line["verdict"] != "ran")
            {
                Say("webpeers: a pulse was not recorded as run\n");
                return 1;
            }
            const auto& output = line["outputs"][0];
            errors[crowded].push_back(
                (output["off_mono_us"].get<double>() - output["on_mono_us"].get<double>()) / 1e3 - kPulseMs);
            SleepUs(20000);
        }
        if (crowd)
            reconnects += crowd->Reconnects();
    }
    const Summary quiet = Summarise(errors[0]);
    const Summary crowded = Summarise(errors[1]);
    figures["status_ms_no_peers"] = Summarise(status[0]);
    figures["status_ms_peers"] = Summarise(status[1]);
    figures["status_unanswered_no_peers"] = unanswered[0];
    figures["status_unanswered_peers"] = unanswered[1];
    figures["on_error_ms_no_peers"] = quiet;
    figures["on_error_ms_peers"] = crowded;
    figures["on_error_median_shift_ms"] = crowded.median - quiet.median;
    figures["peer_reconnects"] = reconnects;
    return WriteJson(jsonPath, Json{{"webpeers", figures}}) ? 0 : 1;
}
