// The held looks of a moment.
#include "widgets/lookpresenter.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/defs.h>

#include "widgets/pushbutton.h"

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
