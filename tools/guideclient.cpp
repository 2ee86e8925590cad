// The command-line guide client's logic: frames, values and the command line.
#include "tools/guideclient.h"

#include <getopt.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "server/frame.h"
#include "server/longoptions.h"
#include "server/version.h"

namespace GuideClient
{
namespace
{
std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// getopt would read "-40" as the options -4 and -0, yet it is the usual way to write a
// negative pulse.
bool LooksNegative(const char* arg)
{
    return arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9';
}

std::string CheckPulse(const char* axis, const std::string& text, long& out)
{
    switch (ParsePulse(text, out))
    {
    case NumberStatus::Ok:
        return {};
    case NumberStatus::NotWhole:
        // "100,0" is RA and DE written as one value.
        return std::string(axis) + " value " + Quoted(text) + " is not a whole number" +
               (text.find(',') != std::string::npos ? " (RA and DE go apart, with a blank between them)" : "");
    case NumberStatus::OutOfRange:
        break;
    }
    return std::string(axis) + " value " + Quoted(text) + " is out of range " +
           std::to_string(Frame::kPulseMin) + ".." + std::to_string(Frame::kPulseMax);
}

std::string PulseText(const char* axis, long value)
{
    if (value == 0)
        return std::string(axis) + " 0";
    return std::string(axis) + (value > 0 ? "+ " : "- ") + std::to_string(value > 0 ? value : -value) + " ms";
}

// Raw text may hold anything, a line end included; escaped, it stays on its one line.
std::string Escaped(const std::string& bytes)
{
    std::string text;
    for (const char c : bytes)
    {
        switch (c)
        {
        case '"':
        case '\\':
            text += '\\';
            text += c;
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        default:
            if (c >= 0x20 && c < 0x7f)
                text += c;
            else
            {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
                text += hex;
            }
        }
    }
    return text;
}

std::string CheckBounded(const std::string& name, const std::string& text, long min, long max, long& out)
{
    if (ParseWholeNumber(text, min, max, out) == NumberStatus::Ok)
        return {};
    return "bad " + name + " " + Quoted(text) + ": expected a whole number " + std::to_string(min) + ".." +
           std::to_string(max);
}

/// What the command line has said so far.
struct Parsing
{
    Options options;
    // The last option given that repeats one frame, which --stdin cannot take.
    std::string repeatOption;
    // --help or --version: whatever follows is not looked at, as asking is never an error.
    bool done = false;
};

// Each takes an option's value (empty for one that has none) under its name; a one-line
// message when it is bad.
using Take = std::string (*)(const std::string& value, const std::string& name, Parsing& parsing);

std::string TakeHelp(const std::string&, const std::string&, Parsing& parsing)
{
    parsing.options = Options();
    parsing.options.help = true;
    parsing.done = true;
    return {};
}

std::string TakeVersion(const std::string&, const std::string&, Parsing& parsing)
{
    parsing.options = Options();
    parsing.options.version = true;
    parsing.done = true;
    return {};
}

std::string TakeVerbose(const std::string&, const std::string&, Parsing& parsing)
{
    parsing.options.verbose = true;
    return {};
}

std::string TakeHost(const std::string& value, const std::string&, Parsing& parsing)
{
    parsing.options.host = value;
    return value.empty() ? "bad --host: the name is empty" : std::string();
}

std::string TakePort(const std::string& value, const std::string& name, Parsing& parsing)
{
    long port = 0;
    const std::string error = CheckBounded(name, value, 1, 65535, port);
    parsing.options.port = static_cast<std::uint16_t>(port);
    return error;
}

std::string TakeRepeat(const std::string& value, const std::string& name, Parsing& parsing)
{
    parsing.repeatOption = name;
    return CheckBounded(name, value, 1, kRepeatMax, parsing.options.repeat);
}

std::string TakeInterval(const std::string& value, const std::string& name, Parsing& parsing)
{
    parsing.repeatOption = name;
    return CheckBounded(name, value, 0, kIntervalMaxMs, parsing.options.intervalMs);
}

std::string TakeRaw(const std::string& value, const std::string&, Parsing& parsing)
{
    parsing.options.raw = true;
    parsing.options.rawText = value;
    return {};
}

std::string TakeStdin(const std::string&, const std::string&, Parsing& parsing)
{
    parsing.options.fromStdin = true;
    return {};
}

std::string TakeFirstStamp(const std::string& value, const std::string& name, Parsing& parsing)
{
    long stamp = 0;
    const std::string error = CheckBounded(name, value, 0, static_cast<long>(kStampModulus) - 1, stamp);
    parsing.options.firstStamp = stamp;
    return error;
}

std::string TakeWait(const std::string& value, const std::string& name, Parsing& parsing)
{
    return CheckBounded(name, value, 0, kWaitMaxSeconds, parsing.options.waitSeconds);
}

/// One option of the command line and what it does with its value.
struct OptionEntry
{
    const char* name;
    int hasArg;
    int code; // its short letter, or a code above any character
    Take take;
};

// Codes above any character, so that they cannot be mistaken for a short option.
enum OptionCode
{
    kHost = 256,
    kPort,
    kRepeat,
    kInterval,
    kRaw,
    kStdin,
    kFirstStamp,
    kWait,
};

const OptionEntry kOptions[] = {
    {"host", required_argument, kHost, &TakeHost},
    {"port", required_argument, kPort, &TakePort},
    {"repeat", required_argument, kRepeat, &TakeRepeat},
    {"interval", required_argument, kInterval, &TakeInterval},
    {"raw", required_argument, kRaw, &TakeRaw},
    {"stdin", no_argument, kStdin, &TakeStdin},
    {"first-stamp", required_argument, kFirstStamp, &TakeFirstStamp},
    {"wait", required_argument, kWait, &TakeWait},
    {"verbose", no_argument, 'v', &TakeVerbose},
    {"version", no_argument, 'V', &TakeVersion},
    {"help", no_argument, 'h', &TakeHelp},
};

const OptionEntry* Find(int code)
{
    for (const OptionEntry& entry : kOptions)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

std::string LongOptionName(int code)
{
    const OptionEntry* entry = Find(code);
    return entry ? std::string("--") + entry->name : std::string("-") + static_cast<char>(code);
}

// What getopt_long could not take: a missing or unwanted value, or an unknown option.
std::string Refused(int code, const std::string& given)
{
    if (code == ':')
        return "option " + LongOptionName(optopt) + " needs a value";
    // A known option here is one that takes no value and was given one.
    const OptionEntry* entry = Find(optopt);
    if (entry && entry->hasArg == no_argument)
        return "option " + LongOptionName(optopt) + " takes no value";
    if (optopt != 0)
        return "unknown option " + Quoted(std::string("-") + static_cast<char>(optopt));
    return "unknown option " + Quoted(given);
}

// What no single option says: the options that cannot go together, and the arguments.
std::string CheckTogether(const Parsing& parsing, const std::vector<std::string>& values, Options& parsed)
{
    const Options& options = parsing.options;
    if (options.raw && options.fromStdin)
        return "--raw and --stdin cannot be used together";
    if (options.raw && options.firstStamp)
        return "--first-stamp stamps frames, and --raw sends none";
    if (options.fromStdin && !parsing.repeatOption.empty())
        return parsing.repeatOption + " repeats one frame, and --stdin sends one for each line";
    if (options.raw || options.fromStdin)
    {
        if (!values.empty())
            return std::string(options.raw ? "--raw sends its TEXT alone" : "--stdin reads RA DE from standard input") +
                   ", unexpected argument " + Quoted(values.front());
        return {};
    }
    if (values.empty())
        return "missing RA and DE values";
    if (values.size() == 1)
        return "missing DE value";
    if (values.size() > 2)
        return "unexpected argument " + Quoted(values[2]);
    std::string error = CheckPulse("RA", values[0], parsed.ra);
    if (error.empty())
        error = CheckPulse("DE", values[1], parsed.de);
    return error;
}
} // namespace

NumberStatus ParsePulse(const std::string& text, long& out)
{
    return ParseWholeNumber(text, Frame::kPulseMin, Frame::kPulseMax, out);
}

std::uint64_t StampClockMs(const Options& options, std::uint64_t firstClockMs, std::uint64_t clockMs)
{
    if (!options.firstStamp)
        return clockMs;
    return static_cast<std::uint64_t>(*options.firstStamp) + (clockMs - firstClockMs);
}

InputLine ParseInputLine(const std::string& line)
{
    std::vector<std::string> values;
    std::size_t at = 0;
    constexpr const char* kBlanks = " \t\r";
    while ((at = line.find_first_not_of(kBlanks, at)) != std::string::npos)
    {
        const std::size_t end = line.find_first_of(kBlanks, at);
        values.push_back(line.substr(at, end == std::string::npos ? end : end - at));
        at = end;
    }
    InputLine input;
    if (values.empty())
    {
        input.blank = true;
        return input;
    }
    // Each value is judged in the order it stands, so that "hello" is not a number rather
    // than a line without DE.
    input.error = CheckPulse("RA", values[0], input.ra);
    if (input.error.empty() && values.size() == 1)
        input.error = "missing DE value after " + Quoted(values[0]);
    if (input.error.empty())
        input.error = CheckPulse("DE", values[1], input.de);
    if (input.error.empty() && values.size() > 2)
        input.error = "too many values: a line holds RA and DE, and " + Quoted(values[2]) + " follows them";
    return input;
}

std::string ParseCommandLine(int argc, char* const argv[], Options& options)
{
    // getopt_long works on a copy in which every negative number is replaced by a
    // placeholder of its own: it then neither takes them for options nor reorders the
    // caller's argv, and original() maps whatever it hands back to the text given.
    std::vector<std::string> copies(argv, argv + argc);
    for (int i = 1; i < argc; ++i)
        if (LooksNegative(argv[i]))
            copies[i] = "n";
    std::vector<char*> args;
    for (std::string& copy : copies)
        args.push_back(copy.data());
    args.push_back(nullptr);
    const auto original = [&](const char* arg) -> std::string {
        for (int i = 0; i < argc; ++i)
            if (arg == args[i])
                return argv[i];
        return arg;
    };

    static const std::vector<option> kLong = LongOptions(kOptions);
    Parsing parsing;
    std::vector<std::string> values;
    opterr = 0;
    // 0 rather than 1 makes glibc forget any scan an earlier call left half done.
    optind = 0;
    int code = 0;
    // "-": positional arguments come back in place as code 1; ":": report a missing value
    // apart from an unknown option.
    while ((code = getopt_long(argc, args.data(), "-:hvV", kLong.data(), nullptr)) != -1)
    {
        if (code == 1)
        {
            values.push_back(original(optarg));
            continue;
        }
        const OptionEntry* entry = Find(code);
        if (!entry)
            return Refused(code, original(args[optind - 1]));
        const std::string error =
            entry->take(optarg ? original(optarg) : std::string(), std::string("--") + entry->name, parsing);
        if (parsing.done)
        {
            options = parsing.options;
            return {};
        }
        if (!error.empty())
            return error;
    }
    // Whatever follows a "--".
    for (int i = optind; i < argc; ++i)
        values.push_back(original(args[i]));
    Options parsed = parsing.options;
    const std::string error = CheckTogether(parsing, values, parsed);
    if (error.empty())
        options = parsed;
    return error;
}

std::string UsageText()
{
    const std::string name = kProgramName;
    return "Usage: " + name + " [OPTION]... RA DE\n"
           "       " + name + " [OPTION]... --stdin\n"
           "       " + name + " [OPTION]... --raw TEXT\n"
           "Sends guide pulses to a wxOrvalis server, then closes the connection.\n"
           "RA and DE are pulse lengths in ms, " + std::to_string(Frame::kPulseMin) + ".." +
           std::to_string(Frame::kPulseMax) + ": positive for RA+ / DE+,\n"
           "negative for RA- / DE-, 0 for none. Each frame is stamped with this\n"
           "machine's millisecond clock.\n"
           "\n"
           "  --host HOST    server name or IPv4 address (default " + kDefaultHost + ")\n"
           "  --port PORT    server TCP port, 1..65535 (default " + std::to_string(kDefaultPort) + ")\n"
           "  --repeat N     send N frames over the one connection, 1.." + std::to_string(kRepeatMax) + "\n"
           "                 (default 1)\n"
           "  --interval MS  send repeated frames MS ms apart, 0.." + std::to_string(kIntervalMaxMs) + "\n"
           "                 (default " + std::to_string(kDefaultIntervalMs) + "), on a schedule: a frame held up goes\n"
           "                 at once, and the ones after it keep their times\n"
           "  --stdin        read \"RA DE\" lines from standard input and send each\n"
           "                 line's frame as soon as the line arrives, over the one\n"
           "                 connection, until the end of input; blank lines are\n"
           "                 skipped, and a bad line (or input that cannot be read)\n"
           "                 ends the tool with status 2 (the frames of the lines\n"
           "                 before it have gone)\n"
           "  --first-stamp STAMP\n"
           "                 stamp the first frame STAMP, 0.." + std::to_string(kStampModulus - 1) +
           ", and later\n"
           "                 ones STAMP plus the ms since, as if this machine's clock\n"
           "                 read STAMP then: 99998000 has the stamps wrap 2 s in\n"
           "  --wait SECONDS while the server refuses the connection (it is not\n"
           "                 listening yet), try again every " + std::to_string(kWaitRetryMs) + " ms for up to SECONDS,\n"
           "                 0.." + std::to_string(kWaitMaxSeconds) + " (default 0: fail at once)\n"
           "  --raw TEXT     send the bytes of TEXT as given instead of a frame\n"
           "                 (repeated by --repeat), to try malformed input\n"
           "  -v, --verbose  print each frame sent, with its time, on stderr\n"
           "  -V, --version  print the version and exit\n"
           "  -h, --help     print this help and exit\n"
           "\n"
           "A pulse runs for its whole length, and frames that come while it runs wait:\n"
           "when it ends, only the newest of them runs and the others are dropped. So\n"
           "send each frame after the previous one's pulses have ended.\n"
           "\n"
           "Examples:\n"
           "  " + name + " 500 -200\n"
           "      RA+ for 500 ms, then DE- for 200 ms\n"
           "  " + name + " --repeat 3 --interval 500 150 -40\n"
           "      three frames 500 ms apart, each RA+ 150 ms then DE- 40 ms (190 ms)\n"
           "  (echo 150 -40; sleep 1; echo 0 25) | " + name + " --stdin -v\n"
           "      two frames a second apart over one connection, each shown as it goes\n"
           "\n"
           "Exit status: 0 when everything was sent, 1 when the server could not be\n"
           "reached or the connection was lost, 2 for a bad command line or bad\n"
           "--stdin input.\n";
}

std::string UsageHint()
{
    return std::string("Try '") + kProgramName + " --help' for more information.\n";
}

std::string RefusedHint(long waitSeconds)
{
    const std::string start = "start the window (wxorvalis) or wxorvalisd there";
    if (waitSeconds > 0)
        return " (waited " + std::to_string(waitSeconds) + " s; no server listens there: " + start +
               ", or wait longer with --wait SECONDS)";
    return " (no server listens there: " + start + ", or give --wait SECONDS for one that is starting)";
}

std::string VersionText()
{
    return std::string(kProgramName) + " " + Build::kVersion + "\n";
}

std::string SentLine(std::int64_t epochMs, const std::string& bytes, const Options& options)
{
    const time_t seconds = static_cast<time_t>(epochMs / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    char clock[32];
    const std::size_t length = std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    std::snprintf(clock + length, sizeof clock - length, ".%03d", static_cast<int>(epochMs % 1000));
    if (options.raw)
        return std::string(clock) + " sent \"" + Escaped(bytes) + "\" (" + std::to_string(bytes.size()) + " bytes)";
    return std::string(clock) + " sent " + bytes + " (" + PulseText("RA", options.ra) + ", " +
           PulseText("DE", options.de) + ")";
}
} // namespace GuideClient
