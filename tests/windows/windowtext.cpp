// Prints the texts of a top-level window's controls, one a line, as the system holds
// them: how a test reads what a message box says.
#include <windows.h>

#include <cstdio>
#include <string>

namespace
{
BOOL CALLBACK PrintText(HWND child, LPARAM /*unused*/)
{
    wchar_t text[1024];
    const int length = GetWindowTextW(child, text, 1024);
    if (length > 0)
    {
        char utf8[4096];
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, utf8, sizeof utf8, nullptr, nullptr);
        std::printf("%.*s\n", bytes, utf8);
    }
    return TRUE;
}
} // namespace

int wmain(int argc, wchar_t* argv[])
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: windowtext CAPTION\n");
        return 2;
    }
    const HWND window = FindWindowW(nullptr, argv[1]);
    if (!window)
    {
        std::fprintf(stderr, "windowtext: no window with that caption\n");
        return 1;
    }
    EnumChildWindows(window, &PrintText, 0);
    return 0;
}
