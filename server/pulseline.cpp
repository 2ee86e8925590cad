// The log line that a pulse writes before it starts.
#include "server/pulseline.h"

wxString PulseLogLine(bool parallel, int ra, int de)
{
    if (parallel)
        return wxString::Format("Par [ms]:  RA %05d  DE %05d \n", ra, de);
    return wxString::Format("Ser [ms]:  RA %05d   DE %05d\n", ra, de);
}
