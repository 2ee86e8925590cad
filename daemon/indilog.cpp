// INDI's client library reports its own progress ("creating new connection...") on
// stderr through IDLog, a C function that it calls through the dynamic linker. The
// server's stderr carries one clear line per failure instead, so this definition, in
// the executable, takes the library's calls and drops them.
#include <cstdarg>

#include <indidevapi.h>

void IDLog(const char* /*msg*/, ...)
{
}
