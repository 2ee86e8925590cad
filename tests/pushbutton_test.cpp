// The picture push button on its own: layout, looks, mouse transitions and notifications.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gdk/gdk.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/settings.h>

#include "tests/kit/harness.h"
#include "widgets/lookpresenter.h"
#include "widgets/pushbutton.h"

namespace
{
enum
{
    kNormal = wxPushButton::STATE_NORMAL,
    kPressed = wxPushButton::STATE_PRESSED,
    kHover = wxPushButton::STATE_HOVER,
    kDisabled = wxPushButton::STATE_DISABLED
};

// A 32 by 32 picture, transparent but for one red pixel at its top left corner, so that
// where the picture lands can be read back from the buffer.
wxIcon* MarkerIcon()
{
    static std::vector<std::string> rows;
    static std::vector<const char*> xpm;
    if (xpm.empty())
    {
        rows = {"32 32 2 1", ". c None", "r c #FF0000", "r" + std::string(31, '.')};
        rows.resize(3 + 32, std::string(32, '.'));
        for (const std::string& row : rows)
            xpm.push_back(row.c_str());
    }
    return new wxIcon(xpm.data());
}

int LabelWidth(wxWindow* window, const wxString& label)
{
    wxClientDC dc(window);
    dc.SetFont(wxFont(8, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    return dc.GetTextExtent(label).GetWidth();
}

/// A shown frame holding buttons made for one test.
class PushButtonTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "buttons", wxDefaultPosition, wxSize(200, 200));
        m_frame->Show();
        WaitFor("the frame to be shown", [this] { return m_frame->IsShownOnScreen(); });
    }
    void TearDown() override
    {
        m_frame->Destroy();
        WaitFor("the frame to be destroyed", [] { return wxTopLevelWindows.empty(); });
    }

    wxPushButton* Make(const wxString& label, wxIcon* normal = nullptr, wxIcon* active = nullptr,
                       const wxSize& size = wxSize(32, 32))
    {
        auto* button = new wxPushButton(m_frame, wxID_HIGHEST + 1, label, wxPoint(10, 10), size, 0,
                                        wxDefaultValidator, "ID_BUTTON3", normal, active, nullptr, nullptr);
        button->SetPresenter(m_presenter.get());
        return button;
    }
    // A button that has had its first paint, so that each change is drawn at once.
    wxPushButton* MakePainted(const wxString& label = "RA+")
    {
        wxPushButton* button = Make(label, MarkerIcon());
        button->Refresh();
        WaitFor("the first paint", [&] { return Redraws(button); });
        return button;
    }
    // Before the first paint a change of look is stored, not drawn; after it, drawn at once.
    bool Redraws(wxPushButton* button)
    {
        s_drawn = false;
        m_presenter->SetShownHook(+[](const wxWindow&) { s_drawn = true; });
        wxSizeEvent size(button->GetSize(), button->GetId());
        size.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(size);
        m_presenter->SetShownHook(nullptr);
        return s_drawn;
    }

    // The way to the screen for this display, as the dialog has it; it outlives the frame.
    std::unique_ptr<LookPresenter> m_presenter = LookPresenter::ForDisplay();
    wxFrame* m_frame = nullptr;
    static bool s_drawn;
};
bool PushButtonTest::s_drawn = false;

wxColour Pixel(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}
} // namespace

TEST_F(PushButtonTest, LaysItselfOutFromPictureAndLabel)
{
    wxPushButton* plain = Make("", nullptr, nullptr, wxDefaultSize);
    EXPECT_EQ(plain->GetSize(), wxSize(32, 32));
    EXPECT_EQ(plain->GetEffectiveMinSize(), wxSize(32, 32));

    wxPushButton* pad = Make("DE+");
    pad->SetBitmaps(MarkerIcon(), MarkerIcon(), nullptr, nullptr);
    EXPECT_EQ(pad->GetSize(), wxSize(32, 42));
    EXPECT_EQ(pad->GetEffectiveMinSize(), wxSize(32, 42)) << "what a layout gives it";
}

TEST_F(PushButtonTest, TakesBackPicturesItAlreadyHolds)
{
    wxIcon* first = MarkerIcon();
    wxIcon* second = MarkerIcon();
    wxPushButton* button = Make("RA+", first, second);
    // Handed back as they are, swapped, and one for two looks: each must still be readable
    // after the call, and the button frees each picture once when it goes.
    button->SetBitmaps(first, second, nullptr, nullptr);
    button->SetBitmaps(second, first, nullptr, nullptr);
    button->SetBitmaps(second, second, nullptr, first);
    EXPECT_EQ(button->GetSize(), wxSize(32, 42));
    button->Refresh();
    WaitFor("the first paint", [&] { return Redraws(button); });
    EXPECT_EQ(Pixel(button->GetBuffer().ConvertToImage(), 0, 0), *wxRED);
    button->SetValue(true);
    EXPECT_EQ(Pixel(button->GetBuffer().ConvertToImage(), 1, 1), *wxRED) << "the pressed look's picture";
}

TEST_F(PushButtonTest, AWideLabelWidensTheButtonAndCentresThePicture)
{
    // Labels of exactly 40 and 32 pixels in the button's own font.
    wxString wide, exact;
    for (int n = 1; n < 40 && (wide.empty() || exact.empty()); ++n)
        for (const wxString& text : {wxString('i', n), wxString("W") + wxString('i', n), wxString("WW") + wxString('i', n)})
        {
            const int width = LabelWidth(m_frame, text);
            if (width == 40 && wide.empty())
                wide = text;
            if (width == 32 && exact.empty())
                exact = text;
        }
    ASSERT_FALSE(wide.empty());
    ASSERT_FALSE(exact.empty());

    const struct
    {
        wxString label;
        int width;
        int pictureX;
    } cases[] = {{wide, 48, 8}, {exact, 32, 0}};
    for (const auto& c : cases)
    {
        wxPushButton* button = Make(c.label, MarkerIcon());
        EXPECT_EQ(button->GetSize(), wxSize(c.width, 42)) << c.label;
        button->Refresh();
        WaitFor("the first paint", [&] { return Redraws(button); });
        const wxImage image = button->GetBuffer().ConvertToImage();
        EXPECT_EQ(Pixel(image, c.pictureX, 0), *wxRED) << c.label;
    }
}

TEST_F(PushButtonTest, MouseTransitions)
{
    // How a button is brought to its starting point, through what a user or a pulse can do.
    enum Start
    {
        Off,
        Hovered,
        On,
        DisabledOff,
        DisabledOn
    };
    const wxPoint over(5, 5);
    const wxPoint outside(-3, 50);
    const struct
    {
        Start start;
        wxEventType event;
        wxPoint at;
        int value;
        int look;
        int notifications;
    } cases[] = {
        {Off, wxEVT_LEFT_DOWN, over, 1, kPressed, 1},
        {Off, wxEVT_MIDDLE_DOWN, over, 1, kPressed, 1},
        {Off, wxEVT_RIGHT_DOWN, over, 1, kPressed, 1},
        {On, wxEVT_LEFT_DOWN, over, 1, kPressed, 1}, // a press notifies also when already on
        {On, wxEVT_LEFT_UP, over, 0, kHover, 1},
        {On, wxEVT_MIDDLE_UP, over, 0, kHover, 1},
        {On, wxEVT_RIGHT_UP, over, 0, kHover, 1},
        {Off, wxEVT_LEFT_UP, over, 0, kHover, 1}, // a release over it notifies also when already off
        {On, wxEVT_LEFT_UP, outside, 0, kNormal, 0},
        {Off, wxEVT_ENTER_WINDOW, over, 0, kHover, 0},
        {On, wxEVT_ENTER_WINDOW, over, 1, kPressed, 0},
        {On, wxEVT_LEAVE_WINDOW, outside, 0, kNormal, 1},
        {Hovered, wxEVT_LEAVE_WINDOW, outside, 0, kNormal, 0},
        {Off, wxEVT_MOTION, over, 0, kNormal, 0},
        {Hovered, wxEVT_MOTION, over, 0, kHover, 0},
        {Off, wxEVT_LEFT_DCLICK, over, 0, kNormal, 0},
        {Off, wxEVT_MIDDLE_DCLICK, over, 0, kNormal, 0},
        {On, wxEVT_RIGHT_DCLICK, over, 1, kPressed, 0},
        {Off, wxEVT_MOUSEWHEEL, over, 0, kNormal, 0},
        {DisabledOff, wxEVT_LEFT_DOWN, over, 0, kDisabled, 0},
        {DisabledOn, wxEVT_LEFT_UP, over, 1, kDisabled, 0},
        {DisabledOn, wxEVT_LEAVE_WINDOW, outside, 1, kDisabled, 0},
        {DisabledOff, wxEVT_ENTER_WINDOW, over, 0, kDisabled, 0},
    };
    wxPushButton* button = MakePainted();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "start " << c.start << ", event " << c.event);
        button->EnableButton();
        button->SetValue(c.start == On || c.start == DisabledOn);
        if (c.start == Hovered)
            SendMouse(button, wxEVT_ENTER_WINDOW);
        if (c.start == DisabledOff || c.start == DisabledOn)
            button->DisableButton();

        EventCounter clicks(m_frame, wxEVT_BUTTON, button->GetId());
        s_drawn = false;
        m_presenter->SetShownHook(+[](const wxWindow&) { s_drawn = true; });
        SendMouse(button, c.event, c.at);
        m_presenter->SetShownHook(nullptr);

        EXPECT_EQ(button->GetValue(), c.value == 1);
        EXPECT_EQ(button->GetState(), c.look);
        EXPECT_EQ(clicks.GetCount(), c.notifications);
        // Every event that gets past the disabled check redraws, even when nothing changed.
        EXPECT_EQ(s_drawn, c.start != DisabledOff && c.start != DisabledOn);
    }
}

TEST_F(PushButtonTest, SetValueNotifiesBeforeTheNewLookAndOnlyOnAChange)
{
    wxPushButton* button = MakePainted();
    struct Seen
    {
        bool value;
        int look;
    };
    std::vector<Seen> seen;
    m_frame->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { seen.push_back({button->GetValue(), button->GetState()}); });

    button->SetValue(true);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].value);
    EXPECT_EQ(seen[0].look, kNormal) << "the old look is still drawn inside the notification";
    EXPECT_EQ(button->GetState(), kPressed);

    button->SetValue(true);
    EXPECT_EQ(seen.size(), 1u) << "an unchanged value does not notify";

    button->SetValue(false);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[1].value);
    EXPECT_EQ(seen[1].look, kPressed);

    // From the hover look with the value off: no notification, the normal look.
    SendMouse(button, wxEVT_ENTER_WINDOW);
    button->SetValue(false);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(button->GetState(), kNormal);

    // Disabled, the mouse is ignored but SetValue still works and replaces the look.
    button->DisableButton();
    button->SetValue(true);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(button->GetState(), kPressed);
}

TEST_F(PushButtonTest, BeforeTheFirstPaintNotifiesButDrawsNothing)
{
    wxPushButton* button = Make("RA+", MarkerIcon());
    button->Hide();
    EventCounter clicks(m_frame, wxEVT_BUTTON, button->GetId());
    s_drawn = false;
    m_presenter->SetShownHook(+[](const wxWindow&) { s_drawn = true; });
    button->SetValue(true);
    m_presenter->SetShownHook(nullptr);
    EXPECT_EQ(clicks.GetCount(), 1);
    EXPECT_FALSE(s_drawn);

    // The first paint shows the last look set: pressed, the picture moved by one pixel.
    button->Show();
    WaitFor("the first paint", [&] { return Redraws(button); });
    const wxImage image = button->GetBuffer().ConvertToImage();
    EXPECT_EQ(Pixel(image, 1, 1), *wxRED);
}

TEST_F(PushButtonTest, DrawsEachLookIntoItsBuffer)
{
    wxPushButton* button = MakePainted();
    const int w = button->GetSize().GetWidth();
    const int h = button->GetSize().GetHeight();
    const wxColour light(255, 255, 255);
    const wxColour dark(128, 128, 128);
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);

    const struct
    {
        const char* look;
        std::function<void()> reach;
        wxColour top, left, bottom, right;
        wxPoint picture;
    } cases[] = {
        {"normal", [&] { button->SetValue(false); }, face, face, face, face, {0, 0}},
        {"pressed", [&] { button->SetValue(true); }, dark, dark, light, light, {1, 1}},
        {"hover", [&] { button->SetValue(false); SendMouse(button, wxEVT_ENTER_WINDOW); }, light, light, dark, dark, {0, 0}},
    };
    for (const auto& c : cases)
    {
        c.reach();
        const wxImage image = button->GetBuffer().ConvertToImage();
        EXPECT_EQ(Pixel(image, w / 2, 0), c.top) << c.look;
        EXPECT_EQ(Pixel(image, 0, h / 2), c.left) << c.look;
        EXPECT_EQ(Pixel(image, w / 2, h - 1), c.bottom) << c.look;
        EXPECT_EQ(Pixel(image, w - 1, h / 2), c.right) << c.look;
        EXPECT_EQ(Pixel(image, c.picture.x, c.picture.y), *wxRED) << c.look;
    }
}

TEST_F(PushButtonTest, EnableAndDisable)
{
    wxPushButton* button = MakePainted();
    button->SetValue(true);
    EXPECT_TRUE(button->Enable(true));
    EXPECT_EQ(button->GetState(), kPressed) << "enabling an enabled button changes nothing";

    EXPECT_TRUE(button->Enable(false));
    EXPECT_EQ(button->GetState(), kDisabled);
    EXPECT_TRUE(button->IsEnabled()) << "the native window stays enabled";

    EXPECT_TRUE(button->Enable(true));
    EXPECT_EQ(button->GetState(), kNormal);
    EXPECT_TRUE(button->GetValue()) << "enabling does not touch the value";

    button->SetValue(false);
    EXPECT_TRUE(button->DisableButton()) << "an off button is disabled the same way";
    EXPECT_EQ(button->GetState(), kDisabled);
}

TEST_F(PushButtonTest, DrawsALateLabelAndANewParentColourAtOnce)
{
    wxPushButton* button = MakePainted("RA+");
    const wxSize size = button->GetSize();
    const wxImage before = button->GetBuffer().ConvertToImage();
    button->SetLabel("DE-");
    EXPECT_EQ(button->GetSize(), size) << "a label set after the first paint keeps the size";
    const wxImage after = button->GetBuffer().ConvertToImage();
    EXPECT_NE(std::string(reinterpret_cast<const char*>(before.GetData()), size.x * size.y * 3),
              std::string(reinterpret_cast<const char*>(after.GetData()), size.x * size.y * 3));

    // The hover and pressed looks fill the button with the parent's colour.
    SendMouse(button, wxEVT_ENTER_WINDOW);
    m_frame->SetBackgroundColour(*wxBLUE);
    SendMouse(button, wxEVT_MOTION);
    EXPECT_EQ(Pixel(button->GetBuffer().ConvertToImage(), 1, 1), *wxBLUE);
}

namespace
{
// What the X server shows where the button is, read back from the screen as another
// client would see it.
wxImage OnScreen(const wxPushButton* button)
{
    const wxPoint at = button->GetScreenPosition();
    const wxSize size = button->GetSize();
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), at.x, at.y, size.x, size.y);
    if (!pixels)
        return wxImage();
    wxImage image = wxBitmap(pixels).ConvertToImage();
    return image;
}

std::string Bytes(const wxImage& image)
{
    if (!image.IsOk())
        return std::string();
    return std::string(reinterpret_cast<const char*>(image.GetData()), image.GetWidth() * image.GetHeight() * 3);
}
} // namespace

TEST_F(PushButtonTest, PutsEachNewLookOnTheScreenWhereTheButtonIs)
{
    // The looks are kept on the X server after their first showing: a look drawn again
    // (here with a new parent colour) must replace the kept one, and every copy must land
    // on the button, not at the top-level window's corner.
    wxPushButton* button = MakePainted();
    const wxColour blue = *wxBLUE;
    const struct
    {
        const char* step;
        std::function<void()> act;
        const wxColour* inside; // expected inside the frame of the look, or null
    } steps[] = {
        {"on", [&] { button->SetValue(true); }, nullptr},
        {"off", [&] { button->SetValue(false); }, nullptr},
        {"on again", [&] { button->SetValue(true); }, nullptr},
        {"off, new parent colour",
         [&] {
             button->SetValue(false);
             m_frame->SetBackgroundColour(blue);
         },
         nullptr},
        {"on in the new colour", [&] { button->SetValue(true); }, &blue},
        {"held, then shown",
         [&] {
             m_presenter->Hold(true);
             button->SetValue(false);
             m_presenter->Hold(false);
         },
         nullptr},
    };
    for (const auto& s : steps)
    {
        s.act();
        const wxImage screen = OnScreen(button);
        ASSERT_TRUE(screen.IsOk()) << s.step;
        EXPECT_EQ(Bytes(screen), Bytes(button->GetBuffer().ConvertToImage())) << s.step;
        if (s.inside)
        {
            // Clear of the frame's lines and of the picture's one red pixel.
            EXPECT_EQ(Pixel(screen, 2, 2), *s.inside) << s.step;
        }
    }
}
