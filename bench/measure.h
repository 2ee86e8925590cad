// What every benchmark shares, with no toolkit in it: clocks, summaries and a small JSON
// writer.
#ifndef WXORVALIS_BENCH_MEASURE_H
#define WXORVALIS_BENCH_MEASURE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    // One pulse length's errors: the floor's and each guiding mode's, under the length in ms.
    Json& PulseRow(int ms, const std::vector<double>& floor, const std::vector<double>& serial,
                   const std::vector<double>& parallel);
    const std::string& Text() const { return m_text; }
    // Says on stderr when the file cannot be written.
    bool WriteTo(const std::string& path) const;

private:
    void Key(const std::string& key);
    std::string m_text;
    std::vector<bool> m_first;
};

// Progress on stderr, flushed at once.
void Say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
} // namespace bench

#endif // WXORVALIS_BENCH_MEASURE_H
