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

    // `readings` more invalid readings. True when their line was written now; false when
    // it waits, and then the caller has Flush called within a second.
    bool Add(unsigned long readings);
    // Writes the line of the readings that wait, if any.
    void Flush();

private:
    void Write(unsigned long readings, bool alone);

    GuideOutputs& m_outputs;
    const char* m_line;
    RepeatFolder m_folder;
    unsigned long m_waiting = 0;
};

#endif // WXORVALIS_DAEMON_FAILURELOG_H
