// The command line of wxorvalis-report.
#ifndef WXORVALIS_DAEMON_REPORT_REPORTOPTIONS_H
#define WXORVALIS_DAEMON_REPORT_REPORTOPTIONS_H

#include <cstdio>
#include <string>

/// What to read and where to write the page.
struct ReportOptions
{
    std::string record; // "-": standard input
    std::string output; // "-": standard output
};

/// Reads the command line into ReportOptions, answering --help and --version itself.
class ReportCommandLine
{
public:
    // False when the program is to end now with `status` (0 after --help or --version,
    // 2 after a mistake said on `err`).
    static bool Parse(int argc, char** argv, ReportOptions& options, std::FILE* out, std::FILE* err, int& status);
    // The page's file when -o is not given: the record's name with .html for its
    // extension, or standard output for standard input.
    static std::string DefaultOutput(const std::string& record);
};

#endif // WXORVALIS_DAEMON_REPORT_REPORTOPTIONS_H
