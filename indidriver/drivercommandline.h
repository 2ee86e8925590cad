// The driver's own command line, read before INDI's driver library takes over: --help and
// --version of its own, and the library's -v (more of its messages on stderr).
#ifndef WXORVALIS_INDIDRIVER_DRIVERCOMMANDLINE_H
#define WXORVALIS_INDIDRIVER_DRIVERCOMMANDLINE_H

#include <string>
#include <vector>

/// What the driver's command line asks for, and what to print for it.
struct DriverCommandLine
{
    enum class Action
    {
        Run,     // hand `libraryArgs` to INDI's driver library
        Print,   // print `text` on stdout and exit 0
        Refuse,  // print `text` on stderr and exit 2
    };
    Action action = Action::Run;
    std::string text;
    // The program's name and one "-v" per -v or --verbose: all INDI's library takes.
    std::vector<std::string> libraryArgs;

    static DriverCommandLine Parse(const std::vector<std::string>& args);
};

#endif // WXORVALIS_INDIDRIVER_DRIVERCOMMANDLINE_H
