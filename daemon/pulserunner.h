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

/// What a runner did with a frame: when each output was on, and why it was not carried out.
struct PulseResult
{
    // In the order the outputs went on.
    std::vector<OutputSpan> outputs;
    // A mount that is away or refused; empty when the frame was carried out (a stop is
    // not a failure: the server records it as such).
    std::string failure;
};

/// Carries out one frame that runs and says what it did.
class PulseRunner
{
public:
    virtual ~PulseRunner() = default;
    // `ra` and `de` are the lengths to run, signed ms, already cut to any cap; `parallel`
    // is the guiding mode. Returns when the pulse is over, or at once once a stop is
    // asked for, with every output off.
    virtual PulseResult Run(int ra, int de, bool parallel) = 0;
};

#endif // WXORVALIS_DAEMON_PULSERUNNER_H
