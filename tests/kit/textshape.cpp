// Matching a text against a shape.
#include "tests/kit/textshape.h"

#include <cctype>

const char kIsoStampShape[] = "9999-99-99T99:99:99.999~99:99";

namespace
{
bool IsDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// How much of `text` from `at` matches all of `shape`; npos when it does not.
std::size_t Match(const std::string& text, const std::string& shape)
{
    std::size_t at = 0;
    for (char s : shape)
    {
        if (s == '#')
        {
            if (at >= text.size() || !IsDigit(text[at]))
                return std::string::npos;
            while (at < text.size() && IsDigit(text[at]))
                ++at;
            continue;
        }
        if (at >= text.size())
            return std::string::npos;
        const char c = text[at++];
        const bool ok = s == '9' ? IsDigit(c) : s == '~' ? (c == '+' || c == '-') : s == '?' || c == s;
        if (!ok)
            return std::string::npos;
    }
    return at;
}
} // namespace

bool HasShape(const std::string& text, const std::string& shape)
{
    return Match(text, shape) == text.size();
}

bool StartsWithShape(const std::string& text, const std::string& shape)
{
    return Match(text, shape) != std::string::npos;
}
