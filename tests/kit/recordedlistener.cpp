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
    m_server->SetSleeper(m_recorder);
    if (!m_server->IsOk())
    {
        ReportFailure(__FILE__, __LINE__, "the listener cannot listen on loopback");
        return;
    }
    Bind(wxEVT_SOCKET, &RecordedListener::OnServerEvent, this, ID_LISTENER);
    Bind(wxEVT_SOCKET, &RecordedListener::OnSocketEvent, this, ID_CLIENT);
    m_server->Listen(*this);
    wxIPV4address bound;
    m_server->GetLocal(bound);
    m_port = bound.Service();
}

// Destroy, not delete: the toolkit deletes it once no socket event for it can be pending.
RecordedListener::~RecordedListener()
{
    m_server->Destroy();
}

void RecordedListener::OnServerEvent(wxSocketEvent& event)
{
    if (!m_server->IsNewConnection())
        return;
    m_server->LogServerEvent(event.GetSocketEvent());
    if (m_numClients != 0)
    {
        m_server->RefuseClient();
        return;
    }
    wxSocketBase* client = m_server->AcceptClient();
    m_recorder.Log(client ? kAcceptedLine : kAcceptFailedLine);
    if (client)
        Serve(client);
}

void RecordedListener::Serve(wxSocketBase* client)
{
    m_server->SetUpClient(client, *this);
    ++m_numClients;
}

void RecordedListener::OnSocketEvent(wxSocketEvent& event)
{
    wxSocketBase* sock = event.GetSocket();
    if (!m_server->IsServed(sock))
        return;
    if (event.GetSocketEvent() == wxSOCKET_INPUT)
    {
        sock->SetNotify(wxSOCKET_LOST_FLAG);
        if (!m_server->HandleINPUT(sock))
            m_recorder.Log(kInputFailedLine);
        sock->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
        return;
    }
    if (event.GetSocketEvent() != wxSOCKET_LOST)
        return;
    --m_numClients;
    m_server->LoseClient(sock);
    if (wxSocketBase* next = m_server->TakeWaitingClient())
        Serve(next);
}
