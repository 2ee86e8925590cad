// The log's lines for invalid readings: a peer sending junk raises one a read, so they
// are the lines that could flood the log; whatever breaks the junk up, at most one a
// second is written, each saying how many readings it stands for.
#ifndef WXORVALIS_DAEMON_FAILURELOG_H
#define WXORVALIS_DAEMON_FAILURELOG_H

#include "daemon/repeatfolder.h"

class GuideOutputs;

/// Writes "HandleINPUT failed" for a lone invalid reading, and one line a second for the rest.
class FailureLog
{
public:
    // `clock` is the folder's: a test moves it.
    explicit FailureLog(GuideOutputs& outputs, RepeatFolder::Clock clock = {});

    // `readings` more invalid readings, the last of them on `connection`, the first at
    // `sinceWallUs`. True when their line was written now; false when it waits, and then
    // the caller has Flush called within a second. A line for more than one reading says
    // the connections they came on and since when, as it may come after others' lines.
    bool Add(unsigned long readings, unsigned connection, long long sinceWallUs);
    // Writes the line of the readings that wait, if any.
    void Flush();

private:
    void Write(unsigned long readings, bool alone);

    GuideOutputs& m_outputs;
    RepeatFolder m_folder;
    unsigned long m_waiting = 0;
    // Of the readings the next line stands for: the first's connection and wall-clock time,
    // the last's connection.
    unsigned m_firstConnection = 0;
    unsigned m_lastConnection = 0;
    long long m_sinceUs = 0;
};

#endif // WXORVALIS_DAEMON_FAILURELOG_H
