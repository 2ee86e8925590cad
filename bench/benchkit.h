// What the benchmarks share: clocks, summaries, a small JSON writer, loopback sockets,
// and a host that runs the real dialog modally while a controller thread drives it.
#ifndef WXORVALIS_BENCH_BENCHKIT_H
#define WXORVALIS_BENCH_BENCHKIT_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class wxOrvalisDialog;

namespace bench
{
// CLOCK_MONOTONIC in nanoseconds: the one clock every figure is read from.
std::int64_t NowNs();
std::int64_t ProcessCpuNs();
std::int64_t ThreadCpuNs();
// Resident set size of this process, from /proc/self/statm.
long RssBytes();
// A bare clock_nanosleep of `ms`, timed: the floor of every pulse.
double TimedSleepMs(int ms);
void SleepUs(long us);

struct Summary
{
    std::size_t n = 0;
    double median = 0;
    double p99 = 0;
    double max = 0;
    double min = 0;
    double mean = 0;
};
Summary Summarise(std::vector<double> values);

/// Writes one JSON object, keys in the order given.
class Json
{
public:
    Json& Begin(const std::string& key = std::string());
    Json& End();
    Json& Num(const std::string& key, double value);
    Json& Int(const std::string& key, long long value);
    Json& Str(const std::string& key, const std::string& value);
    Json& Stats(const std::string& key, const Summary& s);
    const std::string& Text() const { return m_text; }
    bool WriteTo(const std::string& path) const;

private:
    void Key(const std::string& key);
    std::string m_text;
    std::vector<bool> m_first;
};

/// A plain POSIX client of the guide port, Nagle off, as a guiding program on the same
/// machine would be without waiting on delayed acknowledgements.
class Client
{
public:
    ~Client();
    bool Connect(unsigned short port);
    // Writes all of `bytes`, blocking; returns false when the connection failed.
    bool Send(const char* bytes, std::size_t len);
    bool Send(const std::string& bytes) { return Send(bytes.data(), bytes.size()); }
    void Close();

private:
    int m_fd = -1;
};

// A frame as a client writes it; the stamp is this process's millisecond clock.
std::string MakeFrame(int ra, int de);
std::uint32_t StampNow();

/// One change of look that reached the X server, as the button's shown hook saw it.
struct Shown
{
    std::int64_t ns;
    long id;
    int state;
};

/// Every look shown, written by the GUI thread and read by the controller.
class ShownLog
{
public:
    static void Install(std::size_t capacity);
    static std::size_t Count();
    static const Shown& At(std::size_t i);
};

/// The dialog's socket-input handling, timed around the handler itself.
struct InputCall
{
    std::int64_t startNs;
    std::int64_t endNs;
    std::int64_t cpuNs; // GUI thread CPU spent inside
};

/// Wraps the dispatch of every wxSOCKET_INPUT event to the dialog. The filter sees the
/// event before any handler, processes it itself and so knows exactly when it ends.
class InputTimer
{
public:
    static void Install(std::size_t capacity);
    static std::size_t Count();
    static const InputCall& At(std::size_t i);
    // Blocks the controller until `count` calls have ended or `timeoutMs` passed.
    static bool WaitForCount(std::size_t count, int timeoutMs);
};

/// The real dialog, shown modally as the program shows it, and a controller thread.
class Host
{
public:
    // Runs `controller` on a thread of its own while the dialog's modal loop runs on the
    // main thread; returns when the controller has returned and the dialog has closed.
    static int Run(char* program, const std::function<int(Host&)>& controller);

    // Runs `fn` on the GUI thread and waits for it.
    void OnGui(const std::function<void()>& fn);
    wxOrvalisDialog* Dialog() const { return m_dialog; }
    // Connects `client` and waits until the dialog has accepted it.
    bool ConnectClient(Client& client);

private:
    wxOrvalisDialog* m_dialog = nullptr;
};

void Say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
} // namespace bench

#endif // WXORVALIS_BENCH_BENCHKIT_H
