// The held looks of a moment, and the choice of a presenter for the display.
#include "widgets/lookpresenter.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/defs.h>

#include "widgets/clientdcpresenter.h"
#include "widgets/pushbutton.h"
#if defined(__WXMSW__)
#include "widgets/mswlookpresenter.h"
#elif defined(__WXGTK__)
#include "widgets/waylandlookpresenter.h"
#include "widgets/x11lookpresenter.h"
#endif

std::unique_ptr<LookPresenter> LookPresenter::ForDisplay()
{
#if defined(__WXMSW__)
    return std::make_unique<MswLookPresenter>();
#else
#if defined(__WXGTK__)
    if (WaylandLookPresenter::Applies())
        return std::make_unique<WaylandLookPresenter>();
    if (X11LookPresenter::Applies())
        return std::make_unique<X11LookPresenter>();
#endif
    return std::make_unique<ClientDcPresenter>();
#endif
}

LookPresenter::~LookPresenter() = default;

void LookPresenter::Present(wxPushButton& button)
{
    if (DrawnByPaint(button))
        return;
    Draw(button);
    if (m_holding)
    {
        m_held.push_back(&button);
        return;
    }
    if (Finish({&button}) && m_hook)
        m_hook(button);
}

void LookPresenter::Hold(bool hold)
{
    if (!hold && !m_held.empty())
    {
        ShowHeld();
        Settle();
    }
    m_holding = hold;
}

void LookPresenter::ShowHeld()
{
    if (m_held.empty())
        return;
    const bool seen = Finish(m_held);
    if (seen && m_hook)
        for (const wxPushButton* button : m_held)
            m_hook(*button);
    m_held.clear();
}

void LookPresenter::DrawThroughClientDc(wxPushButton& button)
{
    wxClientDC dc(&button);
    dc.DrawBitmap(button.GetBuffer(), 0, 0, false);
}

void LookPresenter::Forget(const wxPushButton& button)
{
    m_held.erase(std::remove(m_held.begin(), m_held.end(), &button), m_held.end());
}
