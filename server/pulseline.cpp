// The log line that a pulse writes before it starts.
#include "server/pulseline.h"

#include <cstdio>

wxString PulseLogLine(bool parallel, int ra, int de)
{
    // The line goes out before the first switch, so its cost delays the pulse's start: the
    // C library formats it in a fraction of the time of the toolkit's wide-character Format.
    char line[64];
    std::snprintf(line, sizeof line, parallel ? "Par [ms]:  RA %05d  DE %05d \n" : "Ser [ms]:  RA %05d   DE %05d\n", ra,
                  de);
    return wxString::FromAscii(line);
}
