// The axis operations on a table of switches.
#include "server/switchedoutputs.h"

void SwitchedOutputs::SetRaPlus(bool on)
{
    Switch(Output::RaPlus, on);
}

void SwitchedOutputs::SetRaMinus(bool on)
{
    Switch(Output::RaMinus, on);
}

void SwitchedOutputs::SetDePlus(bool on)
{
    Switch(Output::DePlus, on);
}

void SwitchedOutputs::SetDeMinus(bool on)
{
    Switch(Output::DeMinus, on);
}

void SwitchedOutputs::StopRa()
{
    Switch(Output::RaPlus, false);
    Switch(Output::RaMinus, false);
}

void SwitchedOutputs::StopDe()
{
    Switch(Output::DePlus, false);
    Switch(Output::DeMinus, false);
}
