// The headless server's command line, parsed with getopt_long.
#include "daemon/daemonoptions.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "server/frame.h"
#include "server/version.h"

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

bool ReadNumber(const char* text, long low, long high, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}
// The exit status to end with at once, or kRunServer.
constexpr int kRunServer = -1;

int ParseOrExitStatus(int argc, char** argv, DaemonOptions& options, std::FILE* out, std::FILE* err)
{
    static const option kLong[] = {{"listen", required_argument, nullptr, 'l'},
                                   {"port", required_argument, nullptr, 'p'},
                                   {"parallel", no_argument, nullptr, 'P'},
                                   {"record", required_argument, nullptr, 'r'},
                                   {"max-pulse", required_argument, nullptr, 'm'},
                                   {"quiet", no_argument, nullptr, 'q'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, 'V'},
                                   {"indi", required_argument, nullptr, kIndiOption},
                                   {"mount", required_argument, nullptr, kMountOption},
                                   {"verbose", no_argument, nullptr, 'v'},
                                   {"http", required_argument, nullptr, kHttpOption},
                                   {nullptr, 0, nullptr, 0}};
    // getopt keeps its place in globals; a second parse in one process starts afresh.
    optind = 0;
    opterr = 0;
    int c = 0;
    long value = 0;
    while ((c = getopt_long(argc, argv, ":l:p:Pr:m:qvhV", kLong, nullptr)) != -1)
    {
        switch (c)
        {
        case 'l':
        {
            in_addr address{};
            if (inet_pton(AF_INET, optarg, &address) != 1)
            {
                std::fprintf(err, "%s: --listen: not an IPv4 address: '%s'\n", kProgram, optarg);
                return 2;
            }
            options.listen = optarg;
            break;
        }
        case 'p':
            if (!ReadNumber(optarg, 0, 65535, value))
            {
                std::fprintf(err, "%s: --port: not a port number (0-65535): '%s'\n", kProgram, optarg);
                return 2;
            }
            options.port = static_cast<unsigned short>(value);
            break;
        case 'P':
            options.parallel = true;
            break;
        case 'r':
            if (*optarg == '\0')
            {
                std::fprintf(err, "%s: --record: empty file name\n", kProgram);
                return 2;
            }
            options.record = optarg;
            break;
        case 'm':
            if (!ReadNumber(optarg, 1, Frame::kPulseMax, value))
            {
                std::fprintf(err, "%s: --max-pulse: not a length in ms (1-%ld): '%s'\n", kProgram, Frame::kPulseMax,
                             optarg);
                return 2;
            }
            options.maxPulseMs = static_cast<int>(value);
            break;
        case 'q':
            options.quiet = true;
            break;
        case kIndiOption:
        {
            const std::string server = optarg;
            const std::size_t colon = server.rfind(':');
            options.indiHost = server.substr(0, colon);
            if (colon != std::string::npos &&
                !ReadNumber(server.c_str() + colon + 1, 1, 65535, value))
            {
                std::fprintf(err, "%s: --indi: not a port number (1-65535) after ':': '%s'\n", kProgram, optarg);
                return 2;
            }
            if (colon != std::string::npos)
                options.indiPort = static_cast<unsigned>(value);
            if (options.indiHost.empty())
            {
                std::fprintf(err, "%s: --indi: no host name: '%s'\n", kProgram, optarg);
                return 2;
            }
            break;
        }
        case kMountOption:
            if (*optarg == '\0')
            {
                std::fprintf(err, "%s: --mount: empty device name\n", kProgram);
                return 2;
            }
            options.mount = optarg;
            break;
        case kHttpOption:
        {
            const std::string where = optarg;
            const std::size_t colon = where.rfind(':');
            const std::string address = colon == std::string::npos ? "127.0.0.1" : where.substr(0, colon);
            in_addr parsed{};
            if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
            {
                std::fprintf(err, "%s: --http: not an IPv4 address before ':': '%s'\n", kProgram, optarg);
                return 2;
            }
            if (!ReadNumber(where.c_str() + (colon == std::string::npos ? 0 : colon + 1), 0, 65535, value))
            {
                std::fprintf(err, "%s: --http: not a port number (0-65535): '%s'\n", kProgram, optarg);
                return 2;
            }
            options.http = true;
            options.httpAddress = address;
            options.httpPort = static_cast<unsigned short>(value);
            break;
        }
        case 'v':
            options.verbose = true;
            break;
        case 'h':
            std::fprintf(out, kUsage, static_cast<unsigned>(Frame::kGuidePort));
            return 0;
        case 'V':
            std::fprintf(out, "%s %s\n", kProgram, Build::kVersion);
            return 0;
        case ':':
            std::fprintf(err, "%s: option '%s' needs an argument\n", kProgram, argv[optind - 1]);
            return 2;
        default:
            if (optopt != 0)
                std::fprintf(err, "%s: unknown option '-%c'\n", kProgram, optopt);
            else
                std::fprintf(err, "%s: unknown option '%s'\n", kProgram, argv[optind - 1]);
            return 2;
        }
    }
    if (optind < argc)
    {
        std::fprintf(err, "%s: unexpected argument '%s'\n", kProgram, argv[optind]);
        return 2;
    }
    if (options.indiHost.empty() != options.mount.empty())
    {
        std::fprintf(err, "%s: --indi and --mount go together\n", kProgram);
        return 2;
    }
    // The page would take the port first and the guide port would then find it in use.
    if (options.http && options.httpPort != 0 && options.httpPort == options.port &&
        (options.httpAddress == options.listen || options.httpAddress == kAnyAddress || options.listen == kAnyAddress))
    {
        std::fprintf(err,
                     "%s: --http: port %u is the guide port itself; give the web page a port of its own, "
                     "such as --http %u\n",
                     kProgram, static_cast<unsigned>(options.port), options.port == 8080 ? 8081u : 8080u);
        return 2;
    }
    return kRunServer;
}

} // namespace

bool ParseDaemonOptions(int argc, char** argv, DaemonOptions& options, std::FILE* out, std::FILE* err, int& status)
{
    status = ParseOrExitStatus(argc, argv, options, out, err);
    if (status == 2)
        std::fprintf(err, "Try '%s --help' for more information.\n", kProgram);
    return status == kRunServer;
}
