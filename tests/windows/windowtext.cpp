// Prints the texts of the controls of every top-level window with a caption, one a line,
// as the system holds them: how a test reads what a message box or a second copy says.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace
{
/// The caption looked for, and whether a window had it.
struct Search
{
    const wchar_t* caption;
    bool found;
};

// WM_GETTEXT rather than GetWindowText, which of another process's window gives only
// the caption, and an edit control has none.
BOOL CALLBACK PrintText(HWND child, LPARAM /*unused*/)
{
    wchar_t text[4096];
    const int length = static_cast<int>(SendMessageW(child, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text)));
    if (length > 0)
    {
        char utf8[16384];
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, utf8, sizeof utf8, nullptr, nullptr);
        std::printf("%.*s\n", bytes, utf8);
    }
    return TRUE;
}

BOOL CALLBACK PrintWindow(HWND window, LPARAM search)
{
    Search& s = *reinterpret_cast<Search*>(search);
    wchar_t text[1024];
    if (GetWindowTextW(window, text, 1024) > 0 && std::wcscmp(text, s.caption) == 0)
    {
        s.found = true;
        EnumChildWindows(window, &PrintText, 0);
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
    Search search{argv[1], false};
    EnumWindows(&PrintWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found)
    {
        std::fprintf(stderr, "windowtext: no window with that caption\n");
        return 1;
    }
    return 0;
}
