// Outputs and a sleep for the server's core with no front end: every call written down.
#ifndef WXORVALIS_TESTS_KIT_CALLRECORDER_H
#define WXORVALIS_TESTS_KIT_CALLRECORDER_H

#include <string>
#include <vector>

#include "server/switchedoutputs.h"
#include "server/sleeper.h"

/// Outputs and a sleep that write down every call made to them, in one list.
class CallRecorder : public SwitchedOutputs, public Sleeper
{
public:
    void Log(const wxString& text) override;
    void StartTiming() override;
    void Sleep(unsigned long ms) override;

    // The text of the log calls from the `from`th call on, as a log pane would show it.
    std::string LogSince(std::size_t from) const;

    // "log TEXT", "RA+ on", "DE- off", "timed from here", "sleep 120", ...
    std::vector<std::string> calls;

private:
    void Switch(Output output, bool on) override;
};

#endif // WXORVALIS_TESTS_KIT_CALLRECORDER_H
