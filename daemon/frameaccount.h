// What became of a frame in the headless server, told once: the record writes it as a line
// and the page counts it, both from this account.
#ifndef WXORVALIS_DAEMON_FRAMEACCOUNT_H
#define WXORVALIS_DAEMON_FRAMEACCOUNT_H

#include <string>

#include "daemon/framefacts.h"
#include "daemon/pulserunner.h"
#include "server/framereading.h"

/// What became of a frame that ran: the lengths run, whether it was carried out, and when each output was on.
struct FrameRun
{
    int ra = 0;
    int de = 0;
    bool capped = false;  // a length was cut to the cap
    bool stopped = false; // a stop request cut the pulse short, or came before it began
    PulseResult result;   // the runner's spans and failure; empty when it did not run

    // In full: neither failed nor cut short by a stop.
    bool CarriedOut() const { return result.failure.empty() && !stopped; }
};

/// One reading, or a folded run of invalid ones, and what became of it: all a record line says.
struct FrameAccount
{
    // The reading; for invalid input the newest of the readings the account stands for.
    const FrameReading& reading;
    // Given exactly for a reading whose verdict is Run.
    const FrameRun* run = nullptr;
    // Invalid input only: the readings it stands for and their bytes in all.
    unsigned long reads = 1;
    unsigned long long received = 0;

    // What the page's counters take of it.
    FrameFacts Facts() const
    {
        FrameFacts facts;
        facts.verdict = reading.verdict;
        facts.carriedOut = run && run->CarriedOut();
        facts.stopped = run && run->stopped;
        facts.capped = run && run->capped;
        facts.reads = reading.verdict == FrameVerdict::Invalid ? reads : 1;
        facts.wallUs = reading.wallUs;
        return facts;
    }
};

#endif // WXORVALIS_DAEMON_FRAMEACCOUNT_H
