// getopt_long's table of long options made from a program's own table of options, so that
// each option is written once, with what it does. Without the toolkit: the guide client
// takes it too.
#ifndef WXORVALIS_SERVER_LONGOPTIONS_H
#define WXORVALIS_SERVER_LONGOPTIONS_H

#include <getopt.h>

#include <cstddef>
#include <vector>

// `Entry` has `name`, `hasArg` and `code`, getopt_long's name, has_arg and val.
template <typename Entry, std::size_t N>
std::vector<option> LongOptions(const Entry (&entries)[N])
{
    std::vector<option> longs;
    for (const Entry& entry : entries)
        longs.push_back(option{entry.name, entry.hasArg, nullptr, entry.code});
    longs.push_back(option{nullptr, 0, nullptr, 0});
    return longs;
}

#endif // WXORVALIS_SERVER_LONGOPTIONS_H
