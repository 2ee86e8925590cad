// Whether INDI's client library may speak on the server's stderr.
#ifndef WXORVALIS_DAEMON_INDI_INDILOG_H
#define WXORVALIS_DAEMON_INDI_INDILOG_H

// Off by default: the library's progress lines and its raw XML traces of messages it
// cannot place then never reach stderr. Defined in the server's executable only.
void ShowIndiTraces(bool show);

#endif // WXORVALIS_DAEMON_INDI_INDILOG_H
