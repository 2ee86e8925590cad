// The headless server's command line.
#ifndef WXORVALIS_DAEMON_DAEMONOPTIONS_H
#define WXORVALIS_DAEMON_DAEMONOPTIONS_H

#include <cstdio>
#include <string>

#include "server/frame.h"

// INDI's own default port.
constexpr unsigned kIndiDefaultPort = 7624;

/// What the command line asked for.
struct DaemonOptions
{
    std::string listen = "127.0.0.1";
    unsigned short port = Frame::kGuidePort;
    bool parallel = false;
    std::string record; // empty: no record
    int maxPulseMs = 0; // 0: no cap
    bool quiet = false;
    bool verbose = false; // the INDI client library's own messages on stderr
    std::string indiHost; // empty: no mount, the outputs are switched and timed here
    unsigned indiPort = kIndiDefaultPort;
    std::string mount; // the INDI device, with --indi
    bool http = false; // the web page, on httpAddress and httpPort
    std::string httpAddress = "127.0.0.1";
    unsigned short httpPort = 0;
};

// GNU-style parsing; --help and --version go to `out`, errors as one line to `err`. True
// when the server is to run with `options`; false when the program is to exit at once
// with `status`: 0 after --help/--version, 2 for a bad command line.
bool ParseDaemonOptions(int argc, char** argv, DaemonOptions& options, std::FILE* out, std::FILE* err, int& status);

#endif // WXORVALIS_DAEMON_DAEMONOPTIONS_H
