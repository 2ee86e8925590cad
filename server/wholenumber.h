// Whole numbers with a range, as every program's command line and the INDI driver's port
// take them: strict, with no toolkit, so that the guide client and the driver share it.
#ifndef WXORVALIS_SERVER_WHOLENUMBER_H
#define WXORVALIS_SERVER_WHOLENUMBER_H

#include <string_view>

enum class NumberStatus
{
    Ok,
    NotWhole,   // not an optional sign followed by decimal digits only
    OutOfRange,
};

// Reads a whole decimal number (optional + or -, then digits, nothing else: no blanks, no
// base prefix) bounded to [min, max]. `out` is set only when the result is Ok.
NumberStatus ParseWholeNumber(std::string_view text, long min, long max, long& out);

#endif // WXORVALIS_SERVER_WHOLENUMBER_H
