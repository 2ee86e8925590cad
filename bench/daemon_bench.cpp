// The headless server's pulse accuracy as its own record reports it: real frames over
// loopback into the built wxorvalisd, each output's recorded on-time against the length
// asked for, beside a bare clock_nanosleep of the same length in this process.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <signal.h>

#include <nlohmann/json.hpp>

#include "bench/measure.h"
#include "tests/kit/childprocess.h"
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

/// One wxorvalisd on a port the system picks, recording to a file.
class Server
{
public:
    Server(const std::string& program, const std::string& record, bool parallel)
        : m_record(record), m_child(Options(program, record, parallel))
    {
    }
    ~Server()
    {
        m_child.Stop(SIGTERM);
        std::remove(m_record.c_str());
    }
    // The port of its first log line; 0 when none came within a few seconds.
    unsigned short Port()
    {
        const std::int64_t end = NowNs() + 5000000000LL;
        const char kListening[] = "Server listening: port ";
        while (m_child.Out().find('\n') == std::string::npos && m_child.OutputOpen() && NowNs() < end)
            m_child.Read(std::chrono::milliseconds(100));
        const std::string& text = m_child.Out();
        const std::size_t at = text.find(kListening);
        return at == std::string::npos ? 0 : static_cast<unsigned short>(std::stoi(text.substr(at + sizeof kListening - 1)));
    }
    // Waits for the record's line number `n` (from 1) and parses it.
    bool Line(std::size_t n, int timeoutMs, nlohmann::json& line)
    {
        const std::int64_t end = NowNs() + timeoutMs * 1000000LL;
        while (NowNs() < end)
        {
            std::ifstream in(m_record);
            std::string text;
            std::size_t count = 0;
            while (std::getline(in, text) && ++count < n)
                ;
            // A line without its line break is still being written.
            if (count == n && in && !in.eof())
            {
                line = nlohmann::json::parse(text);
                return true;
            }
            SleepUs(1000);
        }
        return false;
    }

private:
    static ChildProcess::Options Options(const std::string& program, const std::string& record, bool parallel)
    {
        ChildProcess::Options options;
        options.argv = {program, "--port", "0", "--record", record};
        if (parallel)
            options.argv.push_back("--parallel");
        options.out = ChildProcess::Stream::Pipe;
        return options;
    }

    std::string m_record;
    ChildProcess m_child;
};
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
        Server server(program, jsonPath + ".record.jsonl", parallel != 0);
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
