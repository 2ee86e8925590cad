// The held looks of a moment.
#include "widgets/lookpresenter.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/defs.h>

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
    m_late.clear();
    if (m_held.empty())
        return;
    const bool seen = Finish(m_held);
    if (seen && m_hook)
        for (const wxWindow* window : m_held)
            m_hook(*window);
    if (!seen)
        m_late.swap(m_held);
    m_held.clear();
}

void LookPresenter::ShowLate(unsigned long ms)
{
    if (m_late.empty() || ms == 0)
        return;
    if (FinishLate(ms) && m_hook)
        for (const wxWindow* window : m_late)
            m_hook(*window);
    m_late.clear();
}

void LookPresenter::Repaint(wxWindow& window, unsigned long /*ms*/)
{
    window.Refresh(false);
    window.Update();
}

void LookPresenter::DrawThroughClientDc(wxWindow& window, const wxBitmap& look)
{
    wxClientDC dc(&window);
    dc.DrawBitmap(look, 0, 0, false);
}

void LookPresenter::Forget(const wxWindow& window)
{
    m_held.erase(std::remove(m_held.begin(), m_held.end(), &window), m_held.end());
    m_late.erase(std::remove(m_late.begin(), m_late.end(), &window), m_late.end());
}
