// Strict whole numbers with a range.
#include "server/wholenumber.h"

NumberStatus ParseWholeNumber(std::string_view text, long min, long max, long& out)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return NumberStatus::NotWhole;
    // Past this many the number is out of any range we use; stopping there rather than
    // wrapping keeps a long run of digits from coming back into range.
    constexpr unsigned long long kHuge = 1000000000000000000ULL;
    unsigned long long magnitude = 0;
    for (; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c < '0' || c > '9')
            return NumberStatus::NotWhole;
        if (magnitude <= kHuge)
            magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    }
    if (magnitude > kHuge)
        return NumberStatus::OutOfRange;
    const long long value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    if (value < min || value > max)
        return NumberStatus::OutOfRange;
    out = static_cast<long>(value);
    return NumberStatus::Ok;
}
