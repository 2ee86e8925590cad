// The INDI driver's own command line: its help and version, INDI's -v passed on, and
// anything else refused with where to look, before INDI's library sees it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "indidriver/drivercommandline.h"

namespace
{
using Action = DriverCommandLine::Action;

TEST(DriverCommandLine, PrintsItsOwnHelpAndVersionPassesVerbosityOnAndRefusesTheRest)
{
    struct Case
    {
        std::vector<std::string> args;
        Action action;
        const char* says; // a part of the text printed
        std::vector<std::string> libraryArgs;
    };
    const Case cases[] = {
        {{}, Action::Run, "", {"indi_wxorvalis"}},
        {{"-v"}, Action::Run, "", {"indi_wxorvalis", "-v"}},
        {{"-vv", "--verbose"}, Action::Run, "", {"indi_wxorvalis", "-v", "-v", "-v"}},
        {{"--help"}, Action::Print, "Usage: indi_wxorvalis [-v]...\nThe INDI driver that sends", {}},
        {{"-v", "-h"}, Action::Print, "\"wxOrvalis Guide Port\", sends to 127.0.0.1 port ", {}},
        {{"--version"}, Action::Print, "indi_wxorvalis 1.", {}},
        {{"-V"}, Action::Print, "indi_wxorvalis 1.", {}},
        {{"--bogus"}, Action::Refuse, "indi_wxorvalis: unknown option '--bogus'\n", {}},
        {{"-vx"}, Action::Refuse, "indi_wxorvalis: unknown option '-x'\n", {}},
        {{"extra"}, Action::Refuse, "indi_wxorvalis: unexpected argument 'extra'\n", {}},
        {{"-"}, Action::Refuse, "indi_wxorvalis: unexpected argument '-'\n", {}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args = {"indi_wxorvalis"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const DriverCommandLine line = DriverCommandLine::Parse(args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(line.action, c.action);
        EXPECT_NE(line.text.find(c.says), std::string::npos) << line.text;
        EXPECT_EQ(line.libraryArgs, c.libraryArgs);
        if (c.action == Action::Refuse)
        {
            EXPECT_EQ(line.text.substr(line.text.find('\n') + 1), "Try 'indi_wxorvalis --help' for more information.\n");
        }
    }
}
} // namespace
