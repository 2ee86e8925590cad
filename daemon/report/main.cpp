// Entry point of wxorvalis-report: a record in, one HTML page out.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "daemon/report/nightreport.h"
#include "daemon/report/reportoptions.h"

namespace
{
// One write may take only part of the text, as a pipe often does, so the loop goes on from what
// was taken. On false, some of the text may already be out.
bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    ReportOptions options;
    int status = 0;
    if (!ReportCommandLine::Parse(argc, argv, options, stdout, stderr, status))
        return status;
    const bool fromStdin = options.record == "-";
    const int in = fromStdin ? STDIN_FILENO : ::open(options.record.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
    {
        std::fprintf(stderr, "wxorvalis-report: cannot read '%s': %s\n", options.record.c_str(), std::strerror(errno));
        return 1;
    }
    NightReport report;
    const bool read = report.ReadAll(in);
    if (!fromStdin)
        ::close(in);
    // The reason is the reader's own text, not errno, which the close above may have changed.
    if (!read)
    {
        std::fprintf(stderr, "wxorvalis-report: cannot read '%s': %s\n", options.record.c_str(),
                     report.Reader().Error().c_str());
        return 1;
    }
    // Broken lines are told on stderr but do not fail the run.
    for (const BrokenLine& line : report.Reader().Broken())
        std::fprintf(stderr, "wxorvalis-report: line %llu skipped: %s\n", line.number, line.why.c_str());
    // The reader may list fewer broken lines than it counts: 130 counted and 100 listed leave 30
    // to tell as a number.
    const unsigned long long unlisted = report.Reader().BrokenCount() - report.Reader().Broken().size();
    if (unlisted != 0)
        std::fprintf(stderr, "wxorvalis-report: %llu more lines skipped\n", unlisted);

    // The page is complete before the output is opened, because O_TRUNC empties that file: a
    // record that cannot be read leaves an earlier report as it was.
    const std::string html = report.Html(fromStdin ? "standard input" : options.record);
    const bool toStdout = options.output == "-";
    const int out = toStdout ? STDOUT_FILENO : ::open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // Some file systems report a failed write only at close, so its result counts too.
    if (out < 0 || !WriteAll(out, html) || (!toStdout && ::close(out) != 0))
    {
        std::fprintf(stderr, "wxorvalis-report: cannot write '%s': %s\n", options.output.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
