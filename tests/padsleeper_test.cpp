// The window's pulse sleep with a display that misses frames: looks that could not be
// shown in time get the sleep's own time to reach the screen, and no sleep's due time is
// put at risk for them.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/frame.h>

#include "app/padsleeper.h"
#include "widgets/lookpresenter.h"

namespace
{
/// A display whose frames come in time or not, and come late or not, as the case says.
class MissingFramesPresenter : public LookPresenter
{
public:
    bool framesInTime = true;
    bool lateFrameComes = true;
    std::vector<unsigned long> lateWaits;

protected:
    void Draw(wxWindow& /*window*/, int /*index*/, const wxBitmap& /*look*/) override {}
    bool Finish(const std::vector<wxWindow*>& /*drawn*/) override { return framesInTime; }
    bool FinishLate(unsigned long ms) override
    {
        lateWaits.push_back(ms);
        return lateFrameComes;
    }

public:
    // The windows repainted, each with the time it was given, and what had been shown by then.
    struct Repainted
    {
        std::string window;
        unsigned long ms;
        std::size_t shownBefore;
    };
    std::vector<Repainted> repaints;

protected:
    void Repaint(wxWindow& window, unsigned long ms) override;
};

std::vector<std::string> s_shown;

void MissingFramesPresenter::Repaint(wxWindow& window, unsigned long ms)
{
    repaints.push_back({window.GetName().ToStdString(), ms, s_shown.size()});
}

class PadSleeperTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "sleeper");
        m_ra = new wxWindow(m_frame, wxID_ANY, wxDefaultPosition, wxSize(8, 8), 0, "RA+");
        m_de = new wxWindow(m_frame, wxID_ANY, wxDefaultPosition, wxSize(8, 8), 0, "DE+");
        s_shown.clear();
        m_presenter.SetShownHook(+[](const wxWindow& window) { s_shown.push_back(window.GetName().ToStdString()); });
    }
    void TearDown() override { m_frame->Destroy(); }

    void Switch(wxWindow* window) { m_presenter.Present(*window, 0, m_look); }
    // As a parallel pulse runs: both on, the shorter axis off after `shorter`, the other after `longer`.
    void Parallel(unsigned long shorter, unsigned long longer)
    {
        m_sleeper.PulseBegins();
        m_sleeper.StartTiming();
        Switch(m_ra);
        Switch(m_de);
        m_sleeper.Sleep(shorter);
        Switch(m_ra);
        m_sleeper.Sleep(longer - shorter);
        Switch(m_de);
        m_sleeper.PulseEnds();
    }

    MissingFramesPresenter m_presenter;
    PadSleeper m_sleeper{m_presenter};
    wxBitmap m_look{8, 8};
    wxFrame* m_frame = nullptr;
    wxWindow* m_ra = nullptr;
    wxWindow* m_de = nullptr;
};

TEST_F(PadSleeperTest, FramesInTimeAreNotWaitedForAgain)
{
    Parallel(20, 30);
    EXPECT_TRUE(m_presenter.lateWaits.empty());
    EXPECT_EQ(s_shown, (std::vector<std::string>{"RA+", "DE+", "RA+", "DE+"}));
}

// Only the sleep timed from the outputs' switch on waits for the late looks: the longer
// axis's second sleep ends where it is due, after the first one, so it waits for nothing.
TEST_F(PadSleeperTest, LooksThatMissedTheirFrameGetTheFirstSleepLessAMargin)
{
    m_presenter.framesInTime = false;
    Parallel(20, 30);
    EXPECT_EQ(m_presenter.lateWaits, (std::vector<unsigned long>{18}));
    EXPECT_EQ(s_shown, (std::vector<std::string>{"RA+", "DE+"})) << "the late looks, once they came";
}

TEST_F(PadSleeperTest, LooksThatNeverCameAreNotReportedShown)
{
    m_presenter.framesInTime = false;
    m_presenter.lateFrameComes = false;
    Parallel(20, 30);
    EXPECT_EQ(m_presenter.lateWaits, (std::vector<unsigned long>{18}));
    EXPECT_TRUE(s_shown.empty());
}

TEST_F(PadSleeperTest, ASleepWithinTheMarginWaitsForNoLateLook)
{
    m_presenter.framesInTime = false;
    Parallel(2, 4);
    EXPECT_TRUE(m_presenter.lateWaits.empty());
}
} // namespace

// The log pane's line goes out before the first switch; the pane is shown in the first
// sleep only, after the outputs of that moment, and given that sleep less a margin, so
// that its paint never runs past the sleep's due time. Too short a sleep leaves it to
// the event loop after the pulse.
TEST_F(PadSleeperTest, ShowsTheLogPaneInThePulsesFirstSleepAfterTheOutputs)
{
    wxWindow* pane = new wxWindow(m_frame, wxID_ANY, wxDefaultPosition, wxSize(8, 8), 0, "log");
    m_sleeper.ShowWhilePulsing(pane);
    Parallel(30, 40);
    ASSERT_EQ(m_presenter.repaints.size(), 1u);
    EXPECT_EQ(m_presenter.repaints[0].window, "log");
    EXPECT_EQ(m_presenter.repaints[0].shownBefore, 2u) << "before RA+ and DE+ were shown";
    EXPECT_LE(m_presenter.repaints[0].ms, 20u);
    EXPECT_GE(m_presenter.repaints[0].ms, 15u);

    m_presenter.repaints.clear();
    Parallel(19, 40);
    EXPECT_TRUE(m_presenter.repaints.empty()) << "a first sleep of 19 ms";
}
