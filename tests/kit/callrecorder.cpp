// Writing down the core's calls to its outputs and sleep.
#include "tests/kit/callrecorder.h"

namespace
{
const std::string kLog = "log ";
} // namespace

void CallRecorder::Log(const wxString& text)
{
    calls.push_back(kLog + text.utf8_string());
}

void CallRecorder::Switch(Output output, bool on)
{
    calls.push_back(std::string(OutputName(output)) + (on ? " on" : " off"));
}

void CallRecorder::StartTiming()
{
    calls.push_back("timed from here");
}

void CallRecorder::Sleep(unsigned long ms)
{
    calls.push_back("sleep " + std::to_string(ms));
}

std::string CallRecorder::LogSince(std::size_t from) const
{
    std::string text;
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].compare(0, kLog.size(), kLog) == 0)
            text += calls[i].substr(kLog.size());
    return text;
}
