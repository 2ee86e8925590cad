// indi_wxorvalis: the INDI driver that carries timed guide pulses to a wxOrvalis guide
// server. indiserver starts it and speaks to it on its standard streams; INDI's driver
// library holds the main loop and finds the device by its construction.
#include <cstdio>
#include <string>
#include <vector>

#include "indidriver/drivercommandline.h"
#include "indidriver/guideportdevice.h"

// INDI's driver library brings main() itself, whose usage calls every driver a "Device
// driver framework". The link wraps it (-Wl,--wrap=main): the start calls this first,
// which reads the command line and then hands what the library takes to its main.
extern "C" int __real_main(int argc, char** argv);

namespace
{
// INDI's library calls its devices back without a context: the one device lives as long
// as the process.
GuidePortDevice device;
} // namespace

extern "C" int __wrap_main(int argc, char** argv)
{
    const DriverCommandLine line = DriverCommandLine::Parse(std::vector<std::string>(argv, argv + argc));
    switch (line.action)
    {
    case DriverCommandLine::Action::Print:
        std::fputs(line.text.c_str(), stdout);
        return 0;
    case DriverCommandLine::Action::Refuse:
        std::fputs(line.text.c_str(), stderr);
        return 2;
    case DriverCommandLine::Action::Run:
        break;
    }
    std::vector<char*> libraryArgv;
    for (const std::string& arg : line.libraryArgs)
        libraryArgv.push_back(const_cast<char*>(arg.c_str()));
    libraryArgv.push_back(nullptr);
    return __real_main(static_cast<int>(libraryArgv.size() - 1), libraryArgv.data());
}
