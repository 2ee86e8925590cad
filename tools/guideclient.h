// The command-line guide client's logic without its sockets: frame formatting, value
// parsing and the command line, so that all of it can be tested without a process.
#ifndef WXORVALIS_TOOLS_GUIDECLIENT_H
#define WXORVALIS_TOOLS_GUIDECLIENT_H

#include <cstdint>
#include <optional>
#include <string>

#include "server/frame.h"
#include "server/wholenumber.h"

namespace GuideClient
{
// The stamp field has eight decimal digits, so the clock is written modulo this.
constexpr std::uint64_t kStampModulus = Frame::kStampModulus;

constexpr const char* kProgramName = "wxorvalis-guide";
constexpr const char* kDefaultHost = "127.0.0.1";
constexpr std::uint16_t kDefaultPort = Frame::kGuidePort;
constexpr long kDefaultIntervalMs = 1000;
// Bounds that only keep a typing slip from meaning weeks of waiting or sending: a day of
// frames 1 ms apart, a day between two.
constexpr long kRepeatMax = 86400000;
constexpr long kIntervalMaxMs = 86400000;
constexpr long kWaitMaxSeconds = 86400;
// How often --wait tries again while the server refuses: a server that has just started
// listens within a few tens of ms.
constexpr long kWaitRetryMs = 50;

/// What the command line asks for, every value already checked.
struct Options
{
    std::string host = kDefaultHost;
    std::uint16_t port = kDefaultPort;
    long ra = 0;
    long de = 0;
    bool raw = false;     // send rawText instead of a frame
    std::string rawText;
    bool fromStdin = false; // send a frame for each "RA DE" line of standard input
    long repeat = 1;
    long intervalMs = kDefaultIntervalMs;
    std::optional<long> firstStamp; // what the first frame's stamp reads, when not the clock
    long waitSeconds = 0; // how long to keep trying while the server refuses the connection
    bool help = false;    // print the usage and do nothing else
    bool version = false; // print the version and do nothing else
    bool verbose = false; // tell on stderr what was sent, and when
};

// The programs' one parser of whole numbers with a range, under the names the client's
// callers use.
using ::NumberStatus;
using ::ParseWholeNumber;

// A pulse value as the frame can carry it, Frame::kPulseMin..Frame::kPulseMax.
NumberStatus ParsePulse(const std::string& text, long& out);

// The stamp clock, in ms, of a frame sent at `clockMs` when the first frame went at
// `firstClockMs`: the machine's clock, or with a first stamp that stamp plus the time since.
// FormatGuideFrame writes it modulo the stamp field.
std::uint64_t StampClockMs(const Options& options, std::uint64_t firstClockMs, std::uint64_t clockMs);

/// One line of --stdin input: the pulses of a frame, nothing (a blank line), or an error.
struct InputLine
{
    bool blank = false;
    long ra = 0;
    long de = 0;
    std::string error; // one line, empty when the line is good
};

// Reads "RA DE" with blanks (spaces, tabs, a trailing CR) around and between the values.
InputLine ParseInputLine(const std::string& line);

// Fills `options` from the command line. Returns an empty string on success, otherwise a
// one-line message without the program name. Not reentrant: it drives getopt_long.
std::string ParseCommandLine(int argc, char* const argv[], Options& options);

// The --help text, ending with a newline.
std::string UsageText();

// The line after a bad command line's message, ending with a newline.
std::string UsageHint();

// What follows "cannot connect to HOST port PORT: CAUSE" when the connection was refused
// (nothing listens there), after waiting `waitSeconds` for it: what to do next.
std::string RefusedHint(long waitSeconds);

// The --version text, ending with a newline.
std::string VersionText();

// The --verbose line for `bytes` sent at `epochMs` (ms since 1970, shown in local time),
// without a newline: a frame with the pulses it asks for, raw text quoted with C escapes.
std::string SentLine(std::int64_t epochMs, const std::string& bytes, const Options& options);
} // namespace GuideClient

#endif // WXORVALIS_TOOLS_GUIDECLIENT_H
