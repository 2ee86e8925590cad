// The log's lines for failures that repeat: invalid readings (a peer sending junk raises
// one a read) and accepts that the system refuses, which the listener tries again; they
// are the lines that could flood the log. Whatever breaks a run up, at most one a second
// is written, each saying how many failures it stands for.
#ifndef WXORVALIS_DAEMON_FAILURELOG_H
#define WXORVALIS_DAEMON_FAILURELOG_H

#include "daemon/repeatfolder.h"

class GuideOutputs;

/// Writes its line for a lone failure, "HandleINPUT failed" unless told, and one line a second for the rest.
class FailureLog
{
public:
    // `clock` is the folder's: a test moves it.
    explicit FailureLog(GuideOutputs& outputs, RepeatFolder::Clock clock = {}, const char* line = nullptr);

    // `readings` more failures. True when their line was written now; false when it waits,
    // and then the caller has Flush called within a second. Invalid readings give the
    // connection of the last of them and the wall clock at the first: a line for more
    // than one says the connections they came on and since when, as it may come after
    // other connections' lines. Connection 0 is none (an accept's failure).
    bool Add(unsigned long readings, unsigned connection = 0, long long sinceWallUs = 0);
    // Writes the line of the readings that wait, if any.
    void Flush();

private:
    void Write(unsigned long readings, bool alone);

    GuideOutputs& m_outputs;
    const char* m_line;
    RepeatFolder m_folder;
    unsigned long m_waiting = 0;
    // Of the readings the next line stands for: the first's connection and wall-clock time,
    // the last's connection.
    unsigned m_firstConnection = 0;
    unsigned m_lastConnection = 0;
    long long m_sinceUs = 0;
};

#endif // WXORVALIS_DAEMON_FAILURELOG_H
