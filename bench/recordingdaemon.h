// The built wxorvalisd as a benchmark starts it: on ports the system picks, recording to
// a file that the benchmark reads line by line as the frames run.
#ifndef WXORVALIS_BENCH_RECORDINGDAEMON_H
#define WXORVALIS_BENCH_RECORDINGDAEMON_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/kit/childprocess.h"

/// One wxorvalisd with its record in a file, stopped and the file removed at the end.
class RecordingDaemon
{
public:
    RecordingDaemon(const std::string& program, const std::string& record, const std::vector<std::string>& args);
    ~RecordingDaemon();
    RecordingDaemon(const RecordingDaemon&) = delete;
    RecordingDaemon& operator=(const RecordingDaemon&) = delete;

    // The guide port of its first log line; 0 when none came within a few seconds.
    unsigned short Port() { return PortAfter("Server listening: port "); }
    // The web page's port (--http); 0 when none came within a few seconds.
    unsigned short WebPort() { return PortAfter("Web page: http://127.0.0.1:"); }
    // Waits for the record's line number `n` (from 1) and parses it.
    bool Line(std::size_t n, int timeoutMs, nlohmann::json& line);
    pid_t Pid() const { return m_child.Pid(); }

private:
    unsigned short PortAfter(const std::string& text);

    std::string m_record;
    ChildProcess m_child;
};

#endif // WXORVALIS_BENCH_RECORDINGDAEMON_H
