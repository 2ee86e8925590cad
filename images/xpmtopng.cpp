// Build-time tool: the pad's XPM pictures as PNG for the web page, decoded by the same
// toolkit code that draws them on the pad, so that the page shows exactly its pixels.
#include <cstdio>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: xpmtopng IN.xpm OUT.png\n");
        return 2;
    }
    wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk())
        return 1;
    wxLog::SetActiveTarget(new wxLogStderr);
    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    if (!image.LoadFile(argv[1], wxBITMAP_TYPE_XPM) || !image.SaveFile(argv[2], wxBITMAP_TYPE_PNG))
    {
        std::fprintf(stderr, "xpmtopng: cannot convert %s to %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
