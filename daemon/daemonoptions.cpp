// The headless server's command line, parsed with getopt_long.
#include "daemon/daemonoptions.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "server/frame.h"
#include "server/longoptions.h"
#include "server/version.h"
#include "server/wholenumber.h"

namespace
{
const char kProgram[] = "wxorvalisd";
const char kAnyAddress[] = "0.0.0.0";

const char kUsage[] =
    "Usage: wxorvalisd [OPTION]...\n"
    "Serve guide command frames on a TCP port without a window: log each pulse,\n"
    "and record every frame taken in.\n"
    "\n"
    "  -l, --listen ADDR     IPv4 address to listen on (default 127.0.0.1)\n"
    "  -p, --port N          TCP port (default %u; 0 lets the system choose)\n"
    "  -P, --parallel        run the RA and DE pulses of a frame together\n"
    "  -r, --record FILE     write a JSON Lines record of every frame ('-': stdout)\n"
    "  -m, --max-pulse MS    cut longer pulses to MS milliseconds (1-99999)\n"
    "  -q, --quiet           no log lines\n"
    "      --indi HOST[:PORT]\n"
    "                        carry the pulses out as timed guide commands on a mount\n"
    "                        behind this INDI server (default port 7624)\n"
    "      --mount DEVICE    the mount's INDI device name, with --indi\n"
    "  -v, --verbose         show the INDI client library's own messages on stderr\n"
    "      --http [ADDR:]PORT\n"
    "                        serve a read-only web page of the outputs and pulses\n"
    "                        (ADDR default 127.0.0.1; PORT 0 lets the system choose)\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "Exit status: 0 after SIGINT or SIGTERM, 1 when it cannot listen or record\n"
    "or the mount is not ready, 2 for a bad command line.\n";

enum
{
    kIndiOption = 1000,
    kMountOption,
    kHttpOption
};

// What each option does with its value: kGoOn, or the status to exit with at once.
constexpr int kGoOn = -1;

struct Parse
{
    DaemonOptions& options;
    std::FILE* out;
    std::FILE* err;
};

// Says one line of a bad command line and gives its status.
[[gnu::format(printf, 2, 3)]] int Bad(const Parse& parse, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fprintf(parse.err, "%s: ", kProgram);
    std::vfprintf(parse.err, format, args);
    va_end(args);
    std::fputc('\n', parse.err);
    return 2;
}

bool ReadNumber(const char* text, long low, long high, long& value)
{
    return ParseWholeNumber(text, low, high, value) == NumberStatus::Ok;
}

bool IsIpv4(const char* text)
{
    in_addr address{};
    return inet_pton(AF_INET, text, &address) == 1;
}

int TakeListen(const char* value, Parse& parse)
{
    if (!IsIpv4(value))
        return Bad(parse, "--listen: not an IPv4 address: '%s'", value);
    parse.options.listen = value;
    return kGoOn;
}

int TakePort(const char* value, Parse& parse)
{
    long port = 0;
    if (!ReadNumber(value, 0, 65535, port))
        return Bad(parse, "--port: not a port number (0-65535): '%s'", value);
    parse.options.port = static_cast<unsigned short>(port);
    return kGoOn;
}

int TakeParallel(const char*, Parse& parse)
{
    parse.options.parallel = true;
    return kGoOn;
}

int TakeRecord(const char* value, Parse& parse)
{
    if (*value == '\0')
        return Bad(parse, "--record: empty file name");
    parse.options.record = value;
    return kGoOn;
}

int TakeMaxPulse(const char* value, Parse& parse)
{
    long ms = 0;
    if (!ReadNumber(value, 1, Frame::kPulseMax, ms))
        return Bad(parse, "--max-pulse: not a length in ms (1-%ld): '%s'", Frame::kPulseMax, value);
    parse.options.maxPulseMs = static_cast<int>(ms);
    return kGoOn;
}

int TakeQuiet(const char*, Parse& parse)
{
    parse.options.quiet = true;
    return kGoOn;
}

int TakeVerbose(const char*, Parse& parse)
{
    parse.options.verbose = true;
    return kGoOn;
}

int TakeIndi(const char* value, Parse& parse)
{
    const std::string server = value;
    const std::size_t colon = server.rfind(':');
    long port = 0;
    if (colon != std::string::npos && !ReadNumber(server.c_str() + colon + 1, 1, 65535, port))
        return Bad(parse, "--indi: not a port number (1-65535) after ':': '%s'", value);
    parse.options.indiHost = server.substr(0, colon);
    if (colon != std::string::npos)
        parse.options.indiPort = static_cast<unsigned>(port);
    if (parse.options.indiHost.empty())
        return Bad(parse, "--indi: no host name: '%s'", value);
    return kGoOn;
}

int TakeMount(const char* value, Parse& parse)
{
    if (*value == '\0')
        return Bad(parse, "--mount: empty device name");
    parse.options.mount = value;
    return kGoOn;
}

int TakeHttp(const char* value, Parse& parse)
{
    const std::string where = value;
    const std::size_t colon = where.rfind(':');
    const std::string address = colon == std::string::npos ? "127.0.0.1" : where.substr(0, colon);
    if (!IsIpv4(address.c_str()))
        return Bad(parse, "--http: not an IPv4 address before ':': '%s'", value);
    long port = 0;
    if (!ReadNumber(where.c_str() + (colon == std::string::npos ? 0 : colon + 1), 0, 65535, port))
        return Bad(parse, "--http: not a port number (0-65535): '%s'", value);
    parse.options.http = true;
    parse.options.httpAddress = address;
    parse.options.httpPort = static_cast<unsigned short>(port);
    return kGoOn;
}

int ShowHelp(const char*, Parse& parse)
{
    std::fprintf(parse.out, kUsage, static_cast<unsigned>(Frame::kGuidePort));
    return 0;
}

int ShowVersion(const char*, Parse& parse)
{
    std::fprintf(parse.out, "%s %s\n", kProgram, Build::kVersion);
    return 0;
}

/// One option of the command line and what it does.
struct OptionEntry
{
    const char* name;
    int code; // its short letter, or a code above any letter
    int hasArg;
    int (*take)(const char* value, Parse& parse);
};

const OptionEntry kOptions[] = {
    {"listen", 'l', required_argument, &TakeListen},
    {"port", 'p', required_argument, &TakePort},
    {"parallel", 'P', no_argument, &TakeParallel},
    {"record", 'r', required_argument, &TakeRecord},
    {"max-pulse", 'm', required_argument, &TakeMaxPulse},
    {"quiet", 'q', no_argument, &TakeQuiet},
    {"help", 'h', no_argument, &ShowHelp},
    {"version", 'V', no_argument, &ShowVersion},
    {"indi", kIndiOption, required_argument, &TakeIndi},
    {"mount", kMountOption, required_argument, &TakeMount},
    {"verbose", 'v', no_argument, &TakeVerbose},
    {"http", kHttpOption, required_argument, &TakeHttp},
};

const OptionEntry* Find(int code)
{
    for (const OptionEntry& entry : kOptions)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

// getopt_long's tables, made from kOptions: ":" first, so that a missing value is told apart.
std::string ShortOptions()
{
    std::string letters = ":";
    for (const OptionEntry& entry : kOptions)
        if (entry.code < kIndiOption)
            letters += std::string(1, static_cast<char>(entry.code)) + (entry.hasArg == required_argument ? ":" : "");
    return letters;
}

int Unknown(char** argv, Parse& parse)
{
    if (optopt != 0)
        return Bad(parse, "unknown option '-%c'", optopt);
    return Bad(parse, "unknown option '%s'", argv[optind - 1]);
}

// What no single option says: the arguments left over and the options that go together.
int CheckTogether(int argc, char** argv, Parse& parse)
{
    const DaemonOptions& options = parse.options;
    if (optind < argc)
        return Bad(parse, "unexpected argument '%s'", argv[optind]);
    if (options.indiHost.empty() != options.mount.empty())
        return Bad(parse, "--indi and --mount go together");
    // The page would take the port first and the guide port would then find it in use.
    if (options.http && options.httpPort != 0 && options.httpPort == options.port &&
        (options.httpAddress == options.listen || options.httpAddress == kAnyAddress || options.listen == kAnyAddress))
        return Bad(parse,
                   "--http: port %u is the guide port itself; give the web page a port of its own, such as --http %u",
                   static_cast<unsigned>(options.port), options.port == 8080 ? 8081u : 8080u);
    return kGoOn;
}

int ParseOrExitStatus(int argc, char** argv, DaemonOptions& options, std::FILE* out, std::FILE* err)
{
    static const std::string kShort = ShortOptions();
    static const std::vector<option> kLong = LongOptions(kOptions);
    Parse parse{options, out, err};
    // getopt keeps its place in globals; a second parse in one process starts afresh.
    optind = 0;
    opterr = 0;
    int c = 0;
    while ((c = getopt_long(argc, argv, kShort.c_str(), kLong.data(), nullptr)) != -1)
    {
        if (c == ':')
            return Bad(parse, "option '%s' needs an argument", argv[optind - 1]);
        const OptionEntry* entry = Find(c);
        if (!entry)
            return Unknown(argv, parse);
        const int status = entry->take(optarg, parse);
        if (status != kGoOn)
            return status;
    }
    return CheckTogether(argc, argv, parse);
}

} // namespace

bool ParseDaemonOptions(int argc, char** argv, DaemonOptions& options, std::FILE* out, std::FILE* err, int& status)
{
    status = ParseOrExitStatus(argc, argv, options, out, err);
    if (status == 2)
        std::fprintf(err, "Try '%s --help' for more information.\n", kProgram);
    return status == kGoOn;
}
