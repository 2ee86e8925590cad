// The headless server from outside, with no display: its command line, its serving of
// clients over loopback, its log lines, its record and its stop on a signal.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "daemon/listenhint.h"
#include "tests/kit/daemonprocess.h"
#include "tests/kit/frames.h"
#include "tests/kit/testclient.h"
#include "tests/kit/textshape.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace
{
long long MonoUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

/// A scratch folder for one test's record file.
class RecordFile
{
public:
    RecordFile() : m_dir(MakeDir()), m_path(m_dir + "/run.jsonl") {}
    const std::string& Dir() const { return m_dir; }
    ~RecordFile()
    {
        std::remove(m_path.c_str());
        rmdir(m_dir.c_str());
    }
    const std::string& Path() const { return m_path; }
    std::string Text() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<json> Lines() const { return ParseLines(Text()); }
    static std::vector<json> ParseLines(const std::string& text)
    {
        std::vector<json> lines;
        std::size_t begin = 0;
        for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
            lines.push_back(json::parse(text.substr(begin, end - begin)));
        EXPECT_EQ(begin, text.size()) << "a partial last line: " << text.substr(begin);
        return lines;
    }

private:
    static std::string MakeDir()
    {
        char dir[] = "/tmp/wxorvalisd-test-XXXXXX";
        return mkdtemp(dir);
    }
    std::string m_dir;
    std::string m_path;
};

// A port that something else listens on, so the server cannot.
class TakenPort
{
public:
    TakenPort() : m_fd(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address = LoopbackAddress(0);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_fd, 1);
        socklen_t len = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &len);
        m_port = ntohs(address.sin_port);
    }
    ~TakenPort() { close(m_fd); }
    unsigned short Port() const { return m_port; }

private:
    int m_fd;
    unsigned short m_port = 0;
};

// Waits until the record holds `count` lines.
std::vector<json> WaitForRecord(const RecordFile& record, std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const std::string text = record.Text();
        if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count)
            return RecordFile::ParseLines(text);
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the record never reached " << count << " lines:\n" << record.Text();
    return RecordFile::ParseLines(record.Text());
}

long long SpanMs(const json& output)
{
    return (output["off_mono_us"].get<long long>() - output["on_mono_us"].get<long long>()) / 1000;
}
} // namespace

struct CommandLineCase
{
    std::vector<std::string> args;
    int status;
    const char* says; // on stderr for an error, on stdout otherwise
};

TEST(DaemonCommandLine, ExitsWithItsStatusSayingWhatIsWrongOnOneLineAndWhereToLook)
{
    const CommandLineCase cases[] = {
        {{"--help"}, 0, "Usage: wxorvalisd"},
        {{"--version"}, 0, "wxorvalisd 1."},
        {{"-V"}, 0, "wxorvalisd 1."},
        // -v is --verbose, as in the guide client: taken, so the argument after it is what fails.
        {{"-v", "serve"}, 2, "unexpected argument 'serve'"},
        {{"--bogus"}, 2, "unknown option '--bogus'"},
        {{"-x"}, 2, "unknown option '-x'"},
        {{"--port"}, 2, "'--port' needs an argument"},
        {{"--port", "65536"}, 2, "--port: not a port number"},
        {{"--port", "56x"}, 2, "--port: not a port number"},
        // Strict as the guide client's and the driver's numbers: no blank before the digits.
        {{"--port", " 80"}, 2, "--port: not a port number"},
        {{"--listen", "localhost"}, 2, "--listen: not an IPv4 address"},
        {{"--max-pulse", "0"}, 2, "--max-pulse: not a length"},
        {{"--max-pulse", "100000"}, 2, "--max-pulse: not a length"},
        {{"--record", ""}, 2, "--record: empty file name"},
        {{"serve"}, 2, "unexpected argument 'serve'"},
        {{"--http", "5618"}, 2, "--http: port 5618 is the guide port itself; give the web page a port of its own"},
        // The port it offers instead is not the guide port either.
        {{"--port", "8080", "--http", "0.0.0.0:8080"},
         2,
         "--http: port 8080 is the guide port itself; give the web page a port of its own, such as --http 8081\n"},
        {{"--port", "0", "--record", "/nonexistent/dir/run.jsonl"}, 1, "cannot write the record"},
        {{"--listen", "192.0.2.1", "--port", "0"},
         1,
         "cannot listen on 192.0.2.1 port 0: Cannot assign requested address (192.0.2.1 is not an address of this "
         "machine; its addresses are 127.0.0.1"},
    };
    for (const CommandLineCase& c : cases)
    {
        DaemonProcess daemon(c.args);
        const int status = daemon.Wait();
        const std::string what = c.args.empty() ? "" : c.args[0];
        EXPECT_EQ(status, c.status) << what;
        const std::string& said = c.status == 0 ? daemon.Out() : daemon.Err();
        EXPECT_NE(said.find(c.says), std::string::npos) << what << ": " << said;
        // A bad command line is followed by where to look, as GNU tools say it.
        const std::string hint = c.status == 2 ? "Try 'wxorvalisd --help' for more information.\n" : "";
        if (c.status != 0)
        {
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), hint.empty() ? 1 : 2) << what << ": " << said;
            EXPECT_EQ(said.substr(said.find('\n') + 1), hint) << what;
            EXPECT_EQ(daemon.Out(), "") << what;
        }
    }
}

TEST(DaemonCommandLine, ExitsWithOneWhenThePortIsTaken)
{
    TakenPort taken;
    DaemonProcess daemon({"--port", std::to_string(taken.Port())});
    EXPECT_EQ(daemon.Wait(), 1);
    EXPECT_EQ(daemon.Err(), "wxorvalisd: cannot listen on 127.0.0.1 port " + std::to_string(taken.Port()) +
                                ": Address already in use (is another server or the window on it? stop it, "
                                "or give this one --port N)\n");
}

TEST(ListenHint, SaysWhatToDoNextForEachReasonAListenFails)
{
    const ListenHint hint{"is another server on it?", "--port"};
    const std::vector<std::string> own = {"127.0.0.1", "192.168.1.7"};
    struct Case
    {
        int error;
        const char* address;
        unsigned short port;
        const char* says;
    };
    const Case cases[] = {
        {EADDRINUSE, "127.0.0.1", 5618, " (is another server on it?)"},
        {EADDRNOTAVAIL, "10.1.2.3", 5618,
         " (10.1.2.3 is not an address of this machine; its addresses are 127.0.0.1, 192.168.1.7, and 0.0.0.0 is "
         "all of them)"},
        {EACCES, "127.0.0.1", 80,
         " (ports below 1024 are root's, or a program's given CAP_NET_BIND_SERVICE; give --port a port of 1024 or "
         "above)"},
        {EACCES, "127.0.0.1", 1023, " (ports below 1024 are root's, or a program's given CAP_NET_BIND_SERVICE; give "
                                    "--port a port of 1024 or above)"},
        // Refused for another reason than the port's number: nothing known to add.
        {EACCES, "127.0.0.1", 1024, ""},
        {EMFILE, "127.0.0.1", 5618, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hint.For(c.error, c.address, c.port, own), c.says) << c.error << " " << c.port;
}

TEST(ListenHint, KnowsTheLoopbackAmongTheMachinesAddresses)
{
    const std::vector<std::string> own = ListenHint::MachineAddresses();
    EXPECT_NE(std::find(own.begin(), own.end(), "127.0.0.1"), own.end());
}

TEST(DaemonServing, ServesOneClientWhileTheNextWaitsAndThenTakesIt)
{
    DaemonProcess daemon({"--port", "0"});
    const unsigned short port = daemon.WaitForPort();
    TestClient first(false);
    ASSERT_TRUE(first.Connect(port));
    ASSERT_TRUE(daemon.WaitForText("New client connection accepted"));
    TestClient second(false);
    ASSERT_TRUE(second.Connect(port));
    ASSERT_TRUE(daemon.WaitForText("server busy"));
    second.Send(MakeFrame(10, 0, 20));
    first.Send(MakeFrame(10, 30, 0));
    ASSERT_TRUE(daemon.WaitForText("RA 00030"));
    first.Close();
    ASSERT_TRUE(daemon.WaitForText("DE 00020"));
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0);
    const std::vector<std::string> expected = {
        "Server listening: port " + std::to_string(port) + ".",
        "OnServerEvent: wxSOCKET_CONNECTION",
        "New client connection accepted",
        "OnServerEvent: wxSOCKET_CONNECTION",
        "New client connection refused, server busy",
        "Ser [ms]:  RA 00030   DE 00000",
        "Closing socket.",
        "OnServerEvent: wxSOCKET_CONNECTION",
        "New client connection accepted",
        "Ser [ms]:  RA 00000   DE 00020",
    };
    EXPECT_EQ(daemon.LogLines(), expected);
}

struct RunCase
{
    const char* mode;
    std::vector<std::string> args;
    int ra;
    int de;
    // Each output's expected span, in the order they go on, and whether it goes on as the
    // one before goes off (serial) or with the first (parallel).
    struct Span
    {
        const char* output;
        int ms;
        bool afterPrevious;
    };
    std::vector<Span> spans;
    const char* logLine;
};

TEST(DaemonRecord, HoldsEveryFieldOfASerialAndAParallelRun)
{
    const RunCase cases[] = {
        {"serial", {}, 120, -60, {{"RA+", 120, false}, {"DE-", 60, true}}, "Ser [ms]:  RA 00120   DE -0060"},
        {"parallel", {"--parallel"}, -60, 120, {{"RA-", 60, false}, {"DE+", 120, false}}, "Par [ms]:  RA -0060  DE 00120 "},
    };
    for (const RunCase& c : cases)
    {
        SCOPED_TRACE(c.mode);
        RecordFile record;
        std::vector<std::string> args = {"--port", "0", "--record", record.Path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        DaemonProcess daemon(args);
        TestClient client(false);
        ASSERT_TRUE(client.Connect(daemon.WaitForPort()));
        ASSERT_TRUE(daemon.WaitForText("New client connection accepted"));
        const long long sentMono = MonoUs();
        const long long sentWall = std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
        client.Send(MakeFrame(4242, c.ra, c.de));
        const std::vector<json> lines = WaitForRecord(record, 1);
        ASSERT_EQ(lines.size(), 1u);
        const json& line = lines[0];
        EXPECT_EQ(line["frame"], 1);
        EXPECT_EQ(line["connection"], 1);
        EXPECT_GE(line["recv_mono_us"].get<long long>(), sentMono);
        EXPECT_LT(line["recv_mono_us"].get<long long>(), sentMono + 1000000);
        EXPECT_NEAR(line["recv_wall_us"].get<long long>(), sentWall, 1000000);
        EXPECT_TRUE(HasShape(line["recv_wall"].get<std::string>(), kIsoStampShape)) << line["recv_wall"];
        EXPECT_EQ(line["verdict"], "ran");
        EXPECT_EQ(line["mode"], c.mode);
        EXPECT_EQ(line["stamp"], 4242);
        EXPECT_EQ(line["ra"], c.ra);
        EXPECT_EQ(line["de"], c.de);
        EXPECT_EQ(line["run_ra"], c.ra);
        EXPECT_EQ(line["run_de"], c.de);
        EXPECT_EQ(line["capped"], false);
        EXPECT_EQ(line["stopped"], false);
        EXPECT_FALSE(line.contains("bytes"));
        const json& outputs = line["outputs"];
        ASSERT_EQ(outputs.size(), c.spans.size()) << line.dump();
        const long long firstOn = outputs[0]["on_mono_us"].get<long long>();
        EXPECT_GE(firstOn, line["recv_mono_us"].get<long long>());
        for (std::size_t i = 0; i < c.spans.size(); ++i)
        {
            EXPECT_EQ(outputs[i]["output"], c.spans[i].output);
            // Loose bounds: a sleep is never short, and a busy machine may hold it a while.
            EXPECT_GE(SpanMs(outputs[i]), c.spans[i].ms);
            EXPECT_LT(SpanMs(outputs[i]), c.spans[i].ms + 50);
            // Measured from the one before's own end, which a busy machine may have held.
            const long long on = outputs[i]["on_mono_us"].get<long long>();
            const long long from = c.spans[i].afterPrevious ? outputs[i - 1]["off_mono_us"].get<long long>() : firstOn;
            EXPECT_GE(on, from);
            EXPECT_LT((on - from) / 1000, 20);
        }
        daemon.Signal(SIGTERM);
        EXPECT_EQ(daemon.Wait(), 0);
        const std::vector<std::string> log = daemon.LogLines();
        EXPECT_NE(std::find(log.begin(), log.end(), c.logLine), log.end()) << daemon.Out();
    }
}

TEST(DaemonRecord, ShowsALateFrameAndJunkByteForByte)
{
    RecordFile record;
    DaemonProcess daemon({"--port", "0", "--record", record.Path()});
    TestClient client(false);
    ASSERT_TRUE(client.Connect(daemon.WaitForPort()));
    ASSERT_TRUE(daemon.WaitForText("New client connection accepted"));
    client.Send(MakeFrame(100000, 0, 10));
    WaitForRecord(record, 1);
    // The client's clock fell back 2.5 s: 2500 ms late by the time base of the first frame.
    client.Send(MakeFrame(97500, 40, 0));
    WaitForRecord(record, 2);
    const std::string junk("X\x00\x01\x7f\x80\xff\\\"junkjunkjunkjunk", 21);
    client.Send(junk);
    WaitForRecord(record, 3);
    // Within a second of the junk's line: held back, and written when the run of junk ends.
    client.Send("M0001");
    ASSERT_TRUE(daemon.WaitForText("HandleINPUT failed"));
    std::this_thread::sleep_for(50ms);
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0);
    const std::vector<json> lines = record.Lines();
    ASSERT_EQ(lines.size(), 4u);

    EXPECT_EQ(lines[0]["late_ms"], 0) << "the first frame fixes the time base";
    EXPECT_EQ(lines[1]["verdict"], "late");
    EXPECT_EQ(lines[1]["stamp"], 97500);
    // 2500 ms, and however long the first frame's line took to appear.
    EXPECT_GE(lines[1]["late_ms"].get<long long>(), 2500);
    EXPECT_LT(lines[1]["late_ms"].get<long long>(), 2500 + 5000);
    EXPECT_EQ(lines[1]["ra"], 40);
    EXPECT_FALSE(lines[1].contains("outputs"));

    // Each character's code is one byte's value.
    auto bytesOf = [](const json& line) {
        std::string bytes;
        const std::string text = line["bytes"].get<std::string>();
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 0x80)
                bytes += static_cast<char>(c);
            else
                bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
        }
        return bytes;
    };
    EXPECT_EQ(lines[2]["verdict"], "invalid");
    EXPECT_EQ(bytesOf(lines[2]), junk);
    EXPECT_EQ(lines[2]["partial"], false);
    EXPECT_EQ(lines[2]["reads"], 1);
    EXPECT_EQ(lines[2]["received_bytes"], 21);
    EXPECT_FALSE(lines[2].contains("stamp"));
    EXPECT_EQ(lines[3]["verdict"], "invalid");
    EXPECT_EQ(bytesOf(lines[3]), "M0001");
    EXPECT_EQ(lines[3]["partial"], true);
    EXPECT_EQ(lines[3]["reads"], 1);
    EXPECT_EQ(lines[3]["received_bytes"], 5);
    // The record's own text escapes the control bytes.
    EXPECT_NE(record.Text().find(R"("X\u0000\u0001)"), std::string::npos) << record.Text();

    const std::vector<std::string> log = daemon.LogLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), "HandleINPUT failed"), 1);
    // The folded line names its connection, since later ones may have come and gone.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) {
                                return HasShape(line, "HandleINPUT failed 1 more time (connection 1, since 99:99:99.999)");
                            }),
              1)
        << ::testing::PrintToString(log);
}

TEST(DaemonRecord, CutsALongerPulseToTheCapAndSaysSo)
{
    RecordFile record;
    DaemonProcess daemon({"--port", "0", "--record", record.Path(), "--max-pulse", "50"});
    TestClient client(false);
    ASSERT_TRUE(client.Connect(daemon.WaitForPort()));
    ASSERT_TRUE(daemon.WaitForText("New client connection accepted"));
    client.Send(MakeFrame(1, 300, -80));
    WaitForRecord(record, 1);
    client.Send(MakeFrame(2, 50, -20));
    const std::vector<json> lines = WaitForRecord(record, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["ra"], 300);
    EXPECT_EQ(lines[0]["de"], -80);
    EXPECT_EQ(lines[0]["run_ra"], 50);
    EXPECT_EQ(lines[0]["run_de"], -50);
    EXPECT_EQ(lines[0]["capped"], true);
    ASSERT_EQ(lines[0]["outputs"].size(), 2u);
    EXPECT_LT(SpanMs(lines[0]["outputs"][0]), 100);
    EXPECT_LT(SpanMs(lines[0]["outputs"][1]), 100);
    // At the cap exactly nothing is cut.
    EXPECT_EQ(lines[1]["run_ra"], 50);
    EXPECT_EQ(lines[1]["capped"], false);
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0);
    EXPECT_NE(daemon.Out().find("Ser [ms]:  RA 00050   DE -0050"), std::string::npos) << daemon.Out();
}

TEST(DaemonStop, ASignalMidPulseSwitchesTheOutputOffRecordsItAndExitsZero)
{
    for (int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal);
        RecordFile record;
        DaemonProcess daemon({"--port", "0", "--record", record.Path()});
        TestClient client(false);
        ASSERT_TRUE(client.Connect(daemon.WaitForPort()));
        ASSERT_TRUE(daemon.WaitForText("New client connection accepted"));
        client.Send(MakeFrame(1, 5000, 3000));
        ASSERT_TRUE(daemon.WaitForText("Ser [ms]:  RA 05000   DE 03000"));
        std::this_thread::sleep_for(100ms);
        // The record's clock is CLOCK_MONOTONIC, which is the steady clock here.
        const auto signalled = std::chrono::steady_clock::now();
        const long long signalledUs =
            std::chrono::duration_cast<std::chrono::microseconds>(signalled.time_since_epoch()).count();
        daemon.Signal(signal);
        EXPECT_EQ(daemon.Wait(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1s);
        const std::vector<json> lines = record.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["stopped"], true);
        // RA+ was on when the signal came and went off at the stop; DE never went on. The
        // line is logged before the output goes on, so how long it was on by the signal
        // depends on the machine (95 ms of the 100 slept under an emulator).
        ASSERT_EQ(lines[0]["outputs"].size(), 1u) << lines[0].dump();
        const json& ra = lines[0]["outputs"][0];
        EXPECT_EQ(ra["output"], "RA+");
        EXPECT_LT(ra["on_mono_us"].get<long long>(), signalledUs);
        EXPECT_GE(ra["off_mono_us"].get<long long>(), signalledUs);
        EXPECT_LT(SpanMs(ra), 1500);
    }
}

TEST(DaemonRecord, GoesToStandardOutputWithTheLogOnStandardError)
{
    DaemonProcess daemon({"--port", "0", "--record", "-"});
    ASSERT_TRUE(daemon.WaitForText("Server listening: port ", 2));
    const std::string err = daemon.Err();
    const unsigned short port =
        static_cast<unsigned short>(std::atoi(err.c_str() + err.find("port ") + 5));
    TestClient client(false);
    ASSERT_TRUE(client.Connect(port));
    client.Send(MakeFrame(7, 10, 0));
    ASSERT_TRUE(daemon.WaitForText("\"verdict\":\"ran\"", 1));
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0);
    const std::vector<json> lines = RecordFile::ParseLines(daemon.Out());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["ra"], 10);
    const std::vector<std::string> log = daemon.LogLines(2);
    EXPECT_NE(std::find(log.begin(), log.end(), "New client connection accepted"), log.end()) << daemon.Err();
}

TEST(DaemonLog, QuietWritesNoLogLines)
{
    DaemonProcess daemon({"--port", "0", "--quiet"});
    std::this_thread::sleep_for(300ms);
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0);
    EXPECT_EQ(daemon.Out(), "");
    EXPECT_EQ(daemon.Err(), "");
}

namespace
{
// What a stop must never show: the toolkit's failed assertions and their call stacks.
void ExpectNoToolkitText(const DaemonProcess& daemon)
{
    for (const char* text : {"assert", "invalid socket", "call stack", "Call stack"})
        EXPECT_EQ(daemon.Err().find(text), std::string::npos) << daemon.Err();
}

/// A record path that is first a link to /dev/full, a disk that is always full.
class FullRecord : public RecordFile
{
public:
    FullRecord() { EXPECT_EQ(symlink("/dev/full", Path().c_str()), 0); }
    // The "disk" has room again: a regular file now stands at the path.
    void MakeRoom() const
    {
        std::remove(Path().c_str());
        std::ofstream created(Path());
    }
};

// Connects `client` to the server and waits until it is served.
bool ConnectServed(DaemonProcess& daemon, TestClient& client)
{
    return client.Connect(daemon.WaitForPort()) && daemon.WaitForText("New client connection accepted");
}
} // namespace

TEST(DaemonRecord, SaysOnceWhenItCannotBeWrittenServesOnAndExitsOne)
{
    DaemonProcess daemon({"--port", "0", "--record", "/dev/full"});
    TestClient client(false);
    ASSERT_TRUE(ConnectServed(daemon, client));
    client.Send(MakeFrame(1, 10, 0));
    ASSERT_TRUE(daemon.WaitForText("cannot write the record '/dev/full': No space left on device", 2));
    // Still served: the next frames run.
    client.Send(MakeFrame(2, 0, 10));
    ASSERT_TRUE(daemon.WaitForText("RA 00000   DE 00010"));
    client.Send(MakeFrame(3, 12, 0));
    ASSERT_TRUE(daemon.WaitForText("RA 00012"));
    std::this_thread::sleep_for(50ms);
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(), 1);
    // Each line after the log's own time stamp, to be read beside the log.
    const std::string stamp = std::string(kIsoStampShape) + " ";
    EXPECT_TRUE(HasShape(daemon.Err(), stamp +
                                           "wxorvalisd: cannot write the record '/dev/full': No space left on device; "
                                           "serving on, and trying again with each line\n" +
                                           stamp + "wxorvalisd: 3 lines of the record '/dev/full' could not be written\n"))
        << daemon.Err();
}

TEST(DaemonRecord, SaysWhenItIsWrittenAgainAndHowManyLinesWereLost)
{
    FullRecord record;
    DaemonProcess daemon({"--port", "0", "--record", record.Path()});
    TestClient client(false);
    ASSERT_TRUE(ConnectServed(daemon, client));
    client.Send(MakeFrame(1, 10, 0));
    ASSERT_TRUE(daemon.WaitForText("No space left on device", 2));
    client.Send(MakeFrame(2, 11, 0));
    ASSERT_TRUE(daemon.WaitForText("RA 00011"));
    std::this_thread::sleep_for(50ms);
    record.MakeRoom();
    daemon.Signal(SIGHUP);
    std::this_thread::sleep_for(100ms);
    client.Send(MakeFrame(3, 0, 10));
    const std::vector<json> lines = WaitForRecord(record, 1);
    ASSERT_EQ(lines.size(), 1u);
    // The lost lines keep their numbers: a reader sees the gap.
    EXPECT_EQ(lines[0]["frame"], 3);
    EXPECT_EQ(lines[0]["stamp"], 3);
    ASSERT_TRUE(daemon.WaitForText("written again", 2));
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(), 1);
    EXPECT_NE(daemon.Err().find("wxorvalisd: the record '" + record.Path() + "' is written again; 2 lines were lost\n"),
              std::string::npos)
        << daemon.Err();
    EXPECT_EQ(std::count(daemon.Err().begin(), daemon.Err().end(), '\n'), 2) << daemon.Err();
}

struct RotationCase
{
    const char* how;
    const char* command; // run with the record's path as $1
    bool hangup;
};

TEST(DaemonRecord, GoesOnAtItsPathAfterARotation)
{
    const RotationCase cases[] = {
        {"moved, then SIGHUP", "mv \"$1\" \"$1.1\"", true},
        {"removed, then SIGHUP", "rm \"$1\"", true},
        {"copied and truncated", "cp \"$1\" \"$1.1\" && truncate -s 0 \"$1\"", false},
    };
    for (const RotationCase& c : cases)
    {
        SCOPED_TRACE(c.how);
        RecordFile record;
        DaemonProcess daemon({"--port", "0", "--record", record.Path()});
        TestClient client(false);
        ASSERT_TRUE(ConnectServed(daemon, client));
        client.Send(MakeFrame(1, 10, 0));
        WaitForRecord(record, 1);
        const std::string command = std::string("sh -c '") + c.command + "' sh " + record.Path();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        if (c.hangup)
            daemon.Signal(SIGHUP);
        std::this_thread::sleep_for(100ms);
        client.Send(MakeFrame(2, 0, 10));
        // The only line at the path, with nothing before it: no hole of zero bytes.
        const std::vector<json> lines = WaitForRecord(record, 1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["stamp"], 2);
        EXPECT_EQ(record.Text()[0], '{');
        std::ifstream rotated(record.Path() + ".1");
        if (rotated)
        {
            const std::string text((std::istreambuf_iterator<char>(rotated)), {});
            const std::vector<json> old = RecordFile::ParseLines(text);
            ASSERT_EQ(old.size(), 1u);
            EXPECT_EQ(old[0]["stamp"], 1);
            std::remove((record.Path() + ".1").c_str());
        }
        daemon.Signal(SIGTERM);
        EXPECT_EQ(daemon.Wait(), 0);
        EXPECT_EQ(daemon.Err(), "");
    }
}

namespace
{
// The invalid lines' readings and bytes, added up.
struct InvalidTotals
{
    long long lines = 0;
    long long reads = 0;
    long long received = 0;
};

InvalidTotals AddUpInvalid(const std::vector<json>& lines)
{
    InvalidTotals totals;
    for (const json& line : lines)
    {
        if (line["verdict"] != "invalid")
            continue;
        ++totals.lines;
        totals.reads += line["reads"].get<long long>();
        totals.received += line["received_bytes"].get<long long>();
    }
    return totals;
}

// The log's "HandleINPUT failed" lines: how many there are, and how many readings they
// stand for with the folded ones.
std::pair<std::size_t, long long> CountFailureLines(const std::vector<std::string>& log)
{
    std::size_t lines = 0;
    long long readings = 0;
    for (const std::string& line : log)
    {
        if (line == "HandleINPUT failed")
            ++readings;
        else if (line.rfind("HandleINPUT failed ", 0) == 0)
            readings += std::atoll(line.c_str() + 19);
        else
            continue;
        ++lines;
    }
    return {lines, readings};
}
} // namespace

TEST(DaemonRecord, FoldsAJunkByteEveryMillisecondIntoALineASecond)
{
    RecordFile record;
    DaemonProcess daemon({"--port", "0", "--record", record.Path()});
    TestClient client(false);
    ASSERT_TRUE(ConnectServed(daemon, client));
    // Whole frames' worth, so that the valid frame after them is read as one.
    const int junkBytes = 53 * 21;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < junkBytes; ++i)
    {
        client.Send("X");
        std::this_thread::sleep_for(1ms);
    }
    // The readings held back reach the record within a second, with the client still there.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    InvalidTotals totals;
    while ((totals = AddUpInvalid(record.Lines())).received < junkBytes && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(totals.received, junkBytes) << record.Text();
    EXPECT_LE(totals.lines, static_cast<long long>(seconds) + 1) << record.Text();

    // A valid frame is never folded, however soon after the junk.
    client.Send(MakeFrame(5, 10, 0));
    ASSERT_TRUE(daemon.WaitForText("Ser [ms]:  RA 00010"));
    std::this_thread::sleep_for(100ms);
    const std::vector<json> lines = record.Lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(totals.lines) + 1);
    EXPECT_EQ(lines.back()["verdict"], "ran");
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0);
    // The log folds the same readings, one line a second.
    const auto [failureLines, loggedReadings] = CountFailureLines(daemon.LogLines());
    EXPECT_EQ(loggedReadings, totals.reads) << daemon.Out();
    EXPECT_LE(failureLines, static_cast<std::size_t>(seconds) + 1) << daemon.Out();
}

TEST(DaemonLog, WritesAtMostOneFailureLineASecondWhenValidFramesBreakTheJunkUp)
{
    RecordFile record;
    DaemonProcess daemon({"--port", "0", "--record", record.Path()});
    TestClient client(false);
    ASSERT_TRUE(ConnectServed(daemon, client));
    // Each piece of junk its own run in the record, between frames that run or are late.
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 300; ++i)
    {
        client.Send(std::string(21, 'X'));
        std::this_thread::sleep_for(3ms);
        client.Send(MakeFrame(1, 0, 0));
        std::this_thread::sleep_for(3ms);
    }
    std::this_thread::sleep_for(100ms);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0);
    const auto [failureLines, loggedReadings] = CountFailureLines(daemon.LogLines());
    EXPECT_EQ(loggedReadings, AddUpInvalid(record.Lines()).reads) << daemon.Out();
    EXPECT_GT(loggedReadings, 0);
    // One a second from the first, and the one the stop writes for what still waits.
    EXPECT_LE(failureLines, static_cast<std::size_t>(seconds) + 2) << daemon.Out();
}

TEST(DaemonStop, TakesNoWaitingClientAndShowsNoToolkitAssertion)
{
    for (int signal : {SIGTERM, SIGINT})
    {
        for (int waiting : {0, 1, 2})
        {
            SCOPED_TRACE(std::to_string(signal) + " with " + std::to_string(waiting) + " waiting");
            RecordFile record;
            DaemonProcess daemon({"--port", "0", "--record", record.Path()});
            const unsigned short port = daemon.WaitForPort();
            TestClient served(false);
            ASSERT_TRUE(served.Connect(port));
            ASSERT_TRUE(daemon.WaitForText("New client connection accepted"));
            served.Send(MakeFrame(1, 5000, 0));
            ASSERT_TRUE(daemon.WaitForText("Ser [ms]:  RA 05000"));
            std::vector<std::unique_ptr<TestClient>> others;
            for (int i = 0; i < waiting; ++i)
            {
                others.push_back(std::make_unique<TestClient>(false));
                ASSERT_TRUE(others.back()->Connect(port));
                others.back()->Send(MakeFrame(2, 0, 30));
            }
            std::this_thread::sleep_for(100ms);
            daemon.Signal(signal);
            EXPECT_EQ(daemon.Wait(), 0);
            ExpectNoToolkitText(daemon);
            EXPECT_EQ(daemon.Err(), "");
            const std::vector<std::string> log = daemon.LogLines();
            EXPECT_EQ(std::count(log.begin(), log.end(), "New client connection accepted"), 1) << daemon.Out();
            const std::vector<json> lines = record.Lines();
            ASSERT_EQ(lines.size(), 1u) << record.Text();
            EXPECT_EQ(lines[0]["stamp"], 1);
            EXPECT_EQ(lines[0]["stopped"], true);
        }
    }
}

TEST(DaemonStop, RecordsAFrameThatArrivedJustBeforeTheSignal)
{
    // Closed at once after its frame, as the command-line client does, or left open.
    for (bool closeAfterSending : {false, true})
    {
        for (int signal : {SIGTERM, SIGINT, SIGTERM, SIGINT})
        {
            SCOPED_TRACE(std::to_string(signal) + (closeAfterSending ? ", closed" : ", open"));
            RecordFile record;
            DaemonProcess daemon({"--port", "0", "--record", record.Path()});
            TestClient client(false);
            ASSERT_TRUE(ConnectServed(daemon, client));
            // Held still while the frame arrives and the signal comes, the server finds both
            // at once when it goes on: the race of a kill right after a send, every time.
            daemon.Signal(SIGSTOP);
            client.Send(MakeFrame(77, 200, 0));
            if (closeAfterSending)
                client.Close();
            daemon.Signal(signal);
            daemon.Signal(SIGCONT);
            EXPECT_EQ(daemon.Wait(), 0);
            ExpectNoToolkitText(daemon);
            EXPECT_EQ(daemon.Err(), "");
            const std::vector<json> lines = record.Lines();
            ASSERT_EQ(lines.size(), 1u) << record.Text();
            EXPECT_EQ(lines[0]["stamp"], 77);
            EXPECT_EQ(lines[0]["verdict"], "ran");
            EXPECT_EQ(lines[0]["stopped"], true);
            EXPECT_EQ(lines[0]["carried_out"], false);
        }
    }
}

namespace
{
/// A service manager's notification socket: a unix datagram socket the test binds.
class NotifySocket
{
public:
    NotifySocket() : m_fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s/notify", m_dir.Dir().c_str());
        m_path = address.sun_path;
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~NotifySocket()
    {
        close(m_fd);
        unlink(m_path.c_str());
    }
    std::string Variable() const { return "NOTIFY_SOCKET=" + m_path; }
    // The next message, or "" after `limit`.
    std::string Receive(std::chrono::milliseconds limit = 5s)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(limit.count())) != 1)
            return "";
        char buffer[512];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
    }

private:
    RecordFile m_dir;
    int m_fd;
    std::string m_path;
};

unsigned short FreePort()
{
    TakenPort probe;
    return probe.Port();
}
} // namespace

TEST(DaemonReady, TellsTheServiceManagerOnlyOnceItListens)
{
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        NotifySocket notify;
        const unsigned short port = FreePort();
        DaemonProcess daemon({"--port", std::to_string(port), "--quiet"}, {notify.Variable()});
        ASSERT_EQ(notify.Receive(), "READY=1");
        // At once, as a unit ordered after it would.
        TestClient client(false);
        EXPECT_TRUE(client.Connect(port));
        daemon.Signal(SIGTERM);
        EXPECT_EQ(notify.Receive(), "STOPPING=1");
        EXPECT_EQ(daemon.Wait(), 0);
    }
}

TEST(DaemonReady, SaysNothingWhenTheListenerCannotOpen)
{
    NotifySocket notify;
    TakenPort taken;
    DaemonProcess daemon({"--port", std::to_string(taken.Port())}, {notify.Variable()});
    EXPECT_EQ(daemon.Wait(), 1);
    EXPECT_EQ(notify.Receive(200ms), "");
}
