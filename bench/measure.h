// What every benchmark shares, with no toolkit in it: clocks, summaries and their JSON.
#ifndef WXORVALIS_BENCH_MEASURE_H
#define WXORVALIS_BENCH_MEASURE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// Keys stay in the order the figures are set, as a reader of the file expects them.
using Json = nlohmann::ordered_json;
// {"n", "median", "p99", "max", "min", "mean"}, so that `json[key] = Summarise(...)` works.
void to_json(Json& json, const Summary& s);
// One pulse length's errors: the floor's and each guiding mode's.
Json PulseRow(const std::vector<double>& floor, const std::vector<double>& serial,
              const std::vector<double>& parallel);
// On one line; says on stderr when the file cannot be written.
bool WriteJson(const std::string& path, const Json& json);

// Progress on stderr, flushed at once.
void Say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
} // namespace bench

#endif // WXORVALIS_BENCH_MEASURE_H
