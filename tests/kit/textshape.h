// Checking that a printed text has a given shape, digits standing for any digits: enough
// for time stamps and version lines, and free of <regex>, whose code gcc's sanitizer builds
// warn about.
#ifndef WXORVALIS_TESTS_KIT_TEXTSHAPE_H
#define WXORVALIS_TESTS_KIT_TEXTSHAPE_H

#include <string>

// Whether `text` has exactly the shape `shape`: '9' stands for one digit, '#' for one or
// more digits, '~' for '+' or '-', '?' for any one character; every other character
// stands for itself.
bool HasShape(const std::string& text, const std::string& shape);

// Whether `text` starts with something of the shape `shape`.
bool StartsWithShape(const std::string& text, const std::string& shape);

// A local time stamp with milliseconds and the zone's offset, as the server writes them.
extern const char kIsoStampShape[];

#endif // WXORVALIS_TESTS_KIT_TEXTSHAPE_H
