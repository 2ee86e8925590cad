// INDI's client library reports its own progress ("creating new connection...") through
// IDLog, and prints the raw XML of each message it cannot place (a property of a device
// just disconnected, for one) with prXMLEle on stderr: eight lines a guide command. It
// calls both through the dynamic linker, so these definitions, in the executable, take
// the calls; the server's stderr carries one clear line per event instead, unless
// --verbose asks for the library's own.
#include "daemon/indi/indilog.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include <indidevapi.h>
#include <lilxml.h>

namespace
{
// Read on the library's thread.
std::atomic<bool> g_show{false};
} // namespace

void ShowIndiTraces(bool show)
{
    g_show = show;
}

void IDLog(const char* msg, ...)
{
    if (!g_show)
        return;
    va_list args;
    va_start(args, msg);
    std::vfprintf(stderr, msg, args);
    va_end(args);
}

void prXMLEle(FILE* fp, XMLEle* e, int level)
{
    using Print = void (*)(FILE*, XMLEle*, int);
    static const Print library = reinterpret_cast<Print>(::dlsym(RTLD_NEXT, "prXMLEle"));
    if ((fp != stderr || g_show) && library)
        library(fp, e, level);
}
