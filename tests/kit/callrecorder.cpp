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

void CallRecorder::SetRaPlus(bool on)
{
    calls.push_back(on ? "RA+ on" : "RA+ off");
}

void CallRecorder::SetRaMinus(bool on)
{
    calls.push_back(on ? "RA- on" : "RA- off");
}

void CallRecorder::SetDePlus(bool on)
{
    calls.push_back(on ? "DE+ on" : "DE+ off");
}

void CallRecorder::SetDeMinus(bool on)
{
    calls.push_back(on ? "DE- on" : "DE- off");
}

void CallRecorder::StopRa()
{
    calls.push_back("stop RA");
}

void CallRecorder::StopDe()
{
    calls.push_back("stop DE");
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
