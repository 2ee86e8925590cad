// The driver's own command line.
#include "indidriver/drivercommandline.h"

#include "server/guideport.h"
#include "server/version.h"

namespace
{
constexpr const char kProgram[] = "indi_wxorvalis";

std::string HelpText()
{
    return std::string("Usage: ") + kProgram +
           " [-v]...\n"
           "The INDI driver that sends an INDI guider's timed guide pulses to a wxOrvalis guide server\n"
           "(the window or wxorvalisd), each as a guide frame. An INDI server starts it and speaks to it\n"
           "on its standard input and output (indiserver " +
           kProgram +
           "); it is not run on its own.\n"
           "\n"
           "Options:\n"
           "  -v, --verbose   more of INDI's driver library messages on stderr; again for more still\n"
           "  -h, --help      print this help and exit\n"
           "  -V, --version   print the version and exit\n"
           "\n"
           "Its device, \"wxOrvalis Guide Port\", sends to 127.0.0.1 port " +
           std::to_string(Frame::kGuidePort) +
           " unless its DEVICE_ADDRESS\n"
           "says otherwise; man indi_wxorvalis has its properties.\n";
}

std::string VersionText()
{
    return std::string(kProgram) + " " + Build::kVersion + "\n";
}

DriverCommandLine Refused(const std::string& what)
{
    return {DriverCommandLine::Action::Refuse,
            std::string(kProgram) + ": " + what + "\nTry '" + kProgram + " --help' for more information.\n",
            {}};
}
} // namespace

DriverCommandLine DriverCommandLine::Parse(const std::vector<std::string>& args)
{
    DriverCommandLine line;
    line.libraryArgs.push_back(args.empty() ? kProgram : args[0]);
    for (std::size_t i = 1; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        if (arg == "--help")
            return {Action::Print, HelpText(), {}};
        if (arg == "--version")
            return {Action::Print, VersionText(), {}};
        if (arg == "--verbose")
        {
            line.libraryArgs.emplace_back("-v");
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-')
            return Refused(arg.rfind("--", 0) == 0 ? "unknown option '" + arg + "'" : "unexpected argument '" + arg + "'");
        // Short options together, as INDI's library reads them: -vv.
        for (std::size_t k = 1; k < arg.size(); ++k)
        {
            switch (arg[k])
            {
            case 'h':
                return {Action::Print, HelpText(), {}};
            case 'V':
                return {Action::Print, VersionText(), {}};
            case 'v':
                line.libraryArgs.emplace_back("-v");
                break;
            default:
                return Refused(std::string("unknown option '-") + arg[k] + "'");
            }
        }
    }
    return line;
}
