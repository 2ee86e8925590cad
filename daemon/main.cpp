// Entry point of the headless guide server.
#include <cstdio>

#include <wx/app.h>
#include <wx/init.h>

#include "daemon/daemonapp.h"
#include "daemon/daemonoptions.h"
#include "daemon/indi/indilog.h"

int main(int argc, char** argv)
{
    DaemonOptions options;
    int status = 0;
    if (!ParseDaemonOptions(argc, argv, options, stdout, stderr, status))
        return status;
    ShowIndiTraces(options.verbose);
    wxApp::SetInstance(new OrvalisDaemonApp(options));
    return wxEntry(argc, argv);
}
