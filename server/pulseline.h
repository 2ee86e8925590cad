// The log line that a pulse writes before it starts, whatever carries it out.
#ifndef WXORVALIS_SERVER_PULSELINE_H
#define WXORVALIS_SERVER_PULSELINE_H

#include <wx/string.h>

// "Par [ms]:  RA 00300  DE -0120 \n" or "Ser [ms]:  RA 00300   DE -0120\n": the two modes'
// lines differ in their spacing.
wxString PulseLogLine(bool parallel, int ra, int de);

#endif // WXORVALIS_SERVER_PULSELINE_H
