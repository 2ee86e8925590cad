// The seam where the headless server carries out a frame that runs: switching outputs and
// sleeping is one way, timed guide commands to a mount are another.
#ifndef WXORVALIS_DAEMON_PULSERUNNER_H
#define WXORVALIS_DAEMON_PULSERUNNER_H

#include <string>
#include <vector>

#include "server/output.h"

/// When one output was on during a run, by CLOCK_MONOTONIC in microseconds.
struct OutputSpan
{
    Output output = Output::RaPlus;
    long long onUs = 0;
    long long offUs = 0;
};

/// Carries out one frame that runs and says when each output was on.
class PulseRunner
{
public:
    virtual ~PulseRunner() = default;
    // `ra` and `de` are the lengths to run, signed ms, already cut to any cap; `parallel`
    // is the guiding mode. Returns when the pulse is over, or at once once a stop is
    // asked for, with every output off; the spans are in the order the outputs went on.
    virtual std::vector<OutputSpan> Run(int ra, int de, bool parallel) = 0;
    // Why the last Run did not carry its frame out (a mount that is away or refused);
    // empty when it did.
    virtual std::string LastFailure() const { return {}; }
};

#endif // WXORVALIS_DAEMON_PULSERUNNER_H
