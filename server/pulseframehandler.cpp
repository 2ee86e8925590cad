// Running the frames that pass.
#include "server/pulseframehandler.h"

#include <wx/intl.h>

#include "server/guideoutputs.h"
#include "server/pulse.h"

PulseFrameHandler::PulseFrameHandler(GuideOutputs& outputs, Pulse& pulse) : m_outputs(outputs), m_pulse(pulse)
{
}

void PulseFrameHandler::HandleFrame(const FrameReading& reading)
{
    if (reading.verdict == FrameVerdict::Run)
        m_pulse.Run(reading.frame.ra, reading.frame.de, reading.parallel);
    else if (reading.verdict == FrameVerdict::Invalid)
        m_outputs.Log(wxGetTranslation(kInputFailedLine));
}
