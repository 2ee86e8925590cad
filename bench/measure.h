// What every benchmark shares, with no toolkit in it: clocks, summaries, a small JSON
// writer and a loopback client of the guide port.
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

// Progress on stderr, flushed at once.
void Say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
} // namespace bench

#endif // WXORVALIS_BENCH_MEASURE_H
