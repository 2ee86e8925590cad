// The web page's pictures against the pad's: the PNG files the build makes from the XPM
// pictures must decode, in the toolkit, to the very pixels the pad draws.
#include <gtest/gtest.h>

#include <wx/image.h>

namespace
{
const char* const kPictures[] = {"pad_up",    "pad_up_active",    "pad_down",  "pad_down_active", "pad_left",
                                 "pad_left_active", "pad_right", "pad_right_active", "orvalis16", "orvalis64"};

wxImage Load(const wxString& path, wxBitmapType type)
{
    if (!wxImage::FindHandler(type))
        wxImage::AddHandler(type == wxBITMAP_TYPE_PNG ? static_cast<wxImageHandler*>(new wxPNGHandler)
                                                      : new wxXPMHandler);
    wxImage image;
    EXPECT_TRUE(image.LoadFile(path, type)) << path;
    return image;
}
} // namespace

TEST(WebPictures, ArePixelForPixelThePadsPictures)
{
    for (const char* name : kPictures)
    {
        SCOPED_TRACE(name);
        const wxImage pad = Load(wxString(WXORVALIS_SOURCE_DIR "/images/") + name + ".xpm", wxBITMAP_TYPE_XPM);
        const wxImage page = Load(wxString(WXORVALIS_WEB_IMAGES_DIR "/") + name + ".png", wxBITMAP_TYPE_PNG);
        ASSERT_TRUE(pad.IsOk() && page.IsOk());
        ASSERT_EQ(pad.GetSize(), page.GetSize());
        ASSERT_TRUE(pad.HasMask());
        ASSERT_TRUE(page.HasAlpha());
        int differing = 0;
        for (int y = 0; y < pad.GetHeight(); ++y)
            for (int x = 0; x < pad.GetWidth(); ++x)
            {
                const bool clear = pad.IsTransparent(x, y);
                const bool same = clear ? page.GetAlpha(x, y) == 0
                                        : page.GetAlpha(x, y) == 255 && pad.GetRed(x, y) == page.GetRed(x, y) &&
                                              pad.GetGreen(x, y) == page.GetGreen(x, y) &&
                                              pad.GetBlue(x, y) == page.GetBlue(x, y);
                differing += same ? 0 : 1;
            }
        EXPECT_EQ(differing, 0);
    }
}
