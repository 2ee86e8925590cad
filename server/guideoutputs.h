// What a guide server drives: its log and the four direction outputs, by axis.
#ifndef WXORVALIS_SERVER_GUIDEOUTPUTS_H
#define WXORVALIS_SERVER_GUIDEOUTPUTS_H

#include <wx/string.h>

/// The log and the axis operations through which the listener and its pulses reach a front end.
class GuideOutputs
{
public:
    virtual ~GuideOutputs() = default;

    // Every text ends in its own line break; the outputs add none.
    virtual void Log(const wxString& text) = 0;
    // Pulses call the setters only with true and switch an axis off with its stop;
    // switching an output to what it is already is allowed.
    virtual void SetRaPlus(bool on) = 0;
    virtual void SetRaMinus(bool on) = 0;
    virtual void SetDePlus(bool on) = 0;
    virtual void SetDeMinus(bool on) = 0;
    // Both outputs of the axis off, plus first, then minus.
    virtual void StopRa() = 0;
    virtual void StopDe() = 0;
};

#endif // WXORVALIS_SERVER_GUIDEOUTPUTS_H
