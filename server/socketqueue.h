// What the system holds for a socket that the toolkit does not tell: the listener's
// calls on the operating system, all of them here.
#ifndef WXORVALIS_SERVER_SOCKETQUEUE_H
#define WXORVALIS_SERVER_SOCKETQUEUE_H

#include <cstddef>

class wxSocketBase;

// Whether a listening socket's accept queue holds a connection, without taking it.
bool HasWaitingConnection(const wxSocketBase& listener);
// Bytes the kernel holds for a connected socket; 0 when it cannot tell. A partial frame
// given back to the toolkit's own buffer is not counted.
std::size_t QueuedBytes(const wxSocketBase& socket);

#endif // WXORVALIS_SERVER_SOCKETQUEUE_H
