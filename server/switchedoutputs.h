// Outputs kept in a table over Output: the axis operations written once on one switch.
#ifndef WXORVALIS_SERVER_SWITCHEDOUTPUTS_H
#define WXORVALIS_SERVER_SWITCHEDOUTPUTS_H

#include "server/guideoutputs.h"
#include "server/output.h"

/// The axis operations of GuideOutputs on one switch per Output, for outputs that are not buttons.
class SwitchedOutputs : public GuideOutputs
{
public:
    void SetRaPlus(bool on) final;
    void SetRaMinus(bool on) final;
    void SetDePlus(bool on) final;
    void SetDeMinus(bool on) final;
    void StopRa() final;
    void StopDe() final;

protected:
    virtual void Switch(Output output, bool on) = 0;
};

#endif // WXORVALIS_SERVER_SWITCHEDOUTPUTS_H
