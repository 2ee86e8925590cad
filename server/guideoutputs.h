// What a guide server drives: its log and the four direction outputs.
#ifndef WXORVALIS_SERVER_GUIDEOUTPUTS_H
#define WXORVALIS_SERVER_GUIDEOUTPUTS_H

#include <wx/string.h>

#include "server/output.h"

/// The log and the output switches through which the listener and its pulses reach a front end.
class GuideOutputs
{
public:
    virtual ~GuideOutputs() = default;

    // Every text ends in its own line break; the outputs add none.
    virtual void Log(const wxString& text) = 0;
    // A pulse switches an output on, and an axis off by switching its plus output off,
    // then its minus one; switching an output to what it is already is allowed.
    virtual void Switch(Output output, bool on) = 0;
};

#endif // WXORVALIS_SERVER_GUIDEOUTPUTS_H
