// What the benchmarks share beside the test kit: clocks, summaries, a small JSON writer,
// and a host that runs the real dialog modally while a controller thread drives it.
#ifndef WXORVALIS_BENCH_BENCHKIT_H
#define WXORVALIS_BENCH_BENCHKIT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/kit/frames.h"
#include "tests/kit/inputtimer.h"
#include "tests/kit/testclient.h"

class wxOrvalisDialog;

namespace bench
{
// CLOCK_MONOTONIC in nanoseconds: the one clock every figure is read from.
std::int64_t NowNs();
std::int64_t ProcessCpuNs();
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
    // Every input event of the dialog's clients, timed.
    InputTimer& Inputs() const { return *m_inputs; }
    // Connects `client` to the guide port and waits until the dialog has accepted it.
    bool ConnectClient(TestClient& client);

private:
    wxOrvalisDialog* m_dialog = nullptr;
    InputTimer* m_inputs = nullptr;
};

void Say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
} // namespace bench

#endif // WXORVALIS_BENCH_BENCHKIT_H
