// What the listener asks of the system's socket API that the toolkit's socket classes do
// not: one file of these calls for each API, the one CMake builds.
#ifndef WXORVALIS_SERVER_SOCKETSYSTEM_H
#define WXORVALIS_SERVER_SOCKETSYSTEM_H

#include <cstddef>

#include <wx/socket.h>

namespace SocketSystem
{
// Once, before the program's first socket or socket address, so that its listening
// sockets own their ports.
void Prepare();
// The flags a listening socket is opened with, so that it owns its port as the system
// lets a server own one: see each file for what that takes.
wxSocketFlags ListenFlags();
// Whether a connection waits in the listening socket's accept queue, without taking it.
bool IsConnectionWaiting(wxSOCKET_T listener);
// The bytes the system holds for a connected socket, not yet read; 0 when it cannot tell.
std::size_t QueuedBytes(wxSOCKET_T connection);
} // namespace SocketSystem

#endif // WXORVALIS_SERVER_SOCKETSYSTEM_H
