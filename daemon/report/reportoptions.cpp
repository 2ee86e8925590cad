// The command line of wxorvalis-report.
#include "daemon/report/reportoptions.h"

#include <getopt.h>

#include "server/version.h"

namespace
{
// Turns the program's arguments into the record to read and the page to write. Parse runs
// getopt_long over the options, then takes the one remaining argument as the record and, without
// -o, asks DefaultOutput for the page's name. It returns true when there is work to do; otherwise
// it has already printed its answer or complaint and set the exit status.
enum Code
{
    kOutput = 'o',
    kHelp = 'h',
    kVersion = 'V',
};

// Each long option returns the letter of its short form, so both reach the same case in Parse. The
// zero entry ends the table for getopt_long.
const option kLongOptions[] = {
    {"output", required_argument, nullptr, kOutput},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

const char kHelpText[] =
    "Usage: wxorvalis-report RECORD [-o FILE.html]\n"
    "Makes one self-contained HTML page of a whole wxorvalisd record (--record):\n"
    "a summary, the outputs' timeline, the pulses' timing, the guider's pulse lengths\n"
    "and corrections, the connections and the gaps. The page opens from disk in a\n"
    "browser with no network. RECORD '-' reads standard input; a record being\n"
    "written is read as far as it has been written.\n"
    "\n"
    "  -o, --output FILE  write the page to FILE ('-': standard output; default: the\n"
    "                     record's name with .html for its extension, standard output\n"
    "                     for standard input)\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Lines that are not the record's (a partial last line, junk) are skipped and\n"
    "listed, by number, on standard error and in the page. Exit status: 0 when the\n"
    "page was written, 1 when the record could not be read or the page written,\n"
    "2 for a mistake on the command line.\n";
} // namespace

bool ReportCommandLine::Parse(int argc, char** argv, ReportOptions& options, std::FILE* out, std::FILE* err,
                              int& status)
{
    // getopt keeps its position in globals: starting again at 1 lets Parse run more than once in a
    // process. opterr at 0 silences getopt's own messages, as Parse writes its own to `err`.
    optind = 1;
    opterr = 0;
    bool outputGiven = false;
    int code;
    // The leading ':' makes a missing value come back as ':' and not as '?', which tells the two
    // mistakes apart.
    while ((code = getopt_long(argc, argv, ":o:hV", kLongOptions, nullptr)) != -1)
    {
        switch (code)
        {
        case kOutput:
            // When -o is repeated, the last one counts.
            options.output = optarg;
            outputGiven = true;
            break;
        // Answers at once, so mistakes further along the command line go unreported.
        case kHelp:
            std::fputs(kHelpText, out);
            status = 0;
            return false;
        case kVersion:
            std::fprintf(out, "wxorvalis-report %s\n", Build::kVersion);
            status = 0;
            return false;
        case ':':
            std::fprintf(err, "wxorvalis-report: %s needs a value\nTry 'wxorvalis-report --help'.\n", argv[optind - 1]);
            status = 2;
            return false;
        default:
            std::fprintf(err, "wxorvalis-report: unknown option '%s'\nTry 'wxorvalis-report --help'.\n", argv[optind - 1]);
            status = 2;
            return false;
        }
    }
    // getopt treats a lone "-" as an argument and not as an option, so standard input counts as a
    // record here.
    if (argc - optind != 1)
    {
        std::fprintf(err, "wxorvalis-report: %s\nTry 'wxorvalis-report --help'.\n",
                     argc == optind ? "the record to read is missing" : "one record at a time");
        status = 2;
        return false;
    }
    // `status` is left unset on this path; it has a meaning only when Parse returns false.
    options.record = argv[optind];
    if (!outputGiven)
        options.output = DefaultOutput(options.record);
    return true;
}

std::string ReportCommandLine::DefaultOutput(const std::string& record)
{
    if (record == "-")
        return "-";
    const std::size_t slash = record.rfind('/');
    const std::size_t dot = record.rfind('.');
    // A dot counts only inside the last path component and not as its first character:
    // "data.d/night" becomes "data.d/night.html", "dir/.night" becomes "dir/.night.html", and
    // "dir/night.log" becomes "dir/night.html".
    const bool hasExtension = dot != std::string::npos && dot != 0 && (slash == std::string::npos || dot > slash + 1);
    const std::string page = (hasExtension ? record.substr(0, dot) : record) + ".html";
    // A record named *.html is never written over.
    return page == record ? record + ".html" : page;
}
