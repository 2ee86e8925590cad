// The held looks of a moment, and the choice of a presenter for the display.
#include "widgets/lookpresenter.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/defs.h>

#include "widgets/clientdcpresenter.h"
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

void LookPresenter::Present(wxWindow& window, int index, const wxBitmap& look)
{
    if (DrawnByPaint(window))
        return;
    Draw(window, index, look);
    if (m_holding)
    {
        m_held.push_back(&window);
        return;
    }
    if (Finish({&window}) && m_hook)
        m_hook(window);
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
        for (const wxWindow* window : m_held)
            m_hook(*window);
    m_held.clear();
}

void LookPresenter::DrawThroughClientDc(wxWindow& window, const wxBitmap& look)
{
    wxClientDC dc(&window);
    dc.DrawBitmap(look, 0, 0, false);
}

void LookPresenter::Forget(const wxWindow& window)
{
    m_held.erase(std::remove(m_held.begin(), m_held.end(), &window), m_held.end());
}
