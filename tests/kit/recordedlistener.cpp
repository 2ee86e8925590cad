// The listener on a system-picked port with recorded outputs.
#include "tests/kit/recordedlistener.h"

#include <wx/socket.h>

#include "server/kestrin.h"
#include "tests/kit/failure.h"

RecordedListener::RecordedListener()
{
    wxIPV4address address;
    address.LocalHost();
    address.Service(0);
    m_server = new wxKestrin(&m_recorder, address);
    if (!m_server->IsOk())
    {
        ReportFailure(__FILE__, __LINE__, "the listener cannot listen on loopback");
        return;
    }
    m_server->Serve(*this, m_handler);
    wxIPV4address bound;
    m_server->GetLocal(bound);
    m_port = bound.Service();
}

// Destroy, not delete: the toolkit deletes it once no socket event for it can be pending.
RecordedListener::~RecordedListener()
{
    m_server->Destroy();
}
