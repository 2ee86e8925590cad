// indi_wxorvalis: the INDI driver that carries timed guide pulses to a wxOrvalis guide
// server. indiserver starts it and speaks to it on its standard streams; INDI's driver
// library holds the main loop and finds the device by its construction.
#include "indidriver/guideportdevice.h"

namespace
{
// INDI's library calls its devices back without a context: the one device lives as long
// as the process.
GuidePortDevice device;
} // namespace
