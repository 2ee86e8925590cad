// The page's files, built into the program so that it needs no network and no files at
// the telescope. The definitions are generated at build time (webassets.cmake).
#ifndef WXORVALIS_DAEMON_WEB_WEBASSETS_H
#define WXORVALIS_DAEMON_WEB_WEBASSETS_H

#include <cstddef>
#include <string>

/// One file of the page, as it is served.
struct WebAsset
{
    const char* path; // "/index.html", "/images/pad_right.png", ...
    const char* type; // its Content-Type
    const unsigned char* data;
    std::size_t size;
};

// The asset served at `path`; null when there is none.
const WebAsset* FindWebAsset(const std::string& path);

#endif // WXORVALIS_DAEMON_WEB_WEBASSETS_H
