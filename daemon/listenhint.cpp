// The next step after a failed listen.
#include "daemon/listenhint.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace
{
// Below it a port is the system's to hand out: root's, or a program's given the capability.
constexpr unsigned short kFirstUnprivilegedPort = 1024;
} // namespace

// The text opens with a space or is empty, so it can be appended to an error message as it stands.
std::string ListenHint::For(int error, const std::string& address, unsigned short port,
                            const std::vector<std::string>& machineAddresses) const
{
    switch (error)
    {
    case EADDRINUSE:
        return std::string(" (") + whenInUse + ")";
    case EADDRNOTAVAIL:
    {
        // Stays empty when the caller's list is empty; the clause naming the addresses is then
        // left out.
        std::string own;
        for (const std::string& a : machineAddresses)
            own += (own.empty() ? "" : ", ") + a;
        return " (" + address + " is not an address of this machine" +
               (own.empty() ? "" : "; its addresses are " + own) + ", and 0.0.0.0 is all of them)";
    }
    case EACCES:
        // Port 0 asks the system to pick a port, so it gets no hint here: 1023 does, 1024 does
        // not.
        if (port != 0 && port < kFirstUnprivilegedPort)
            return std::string(" (ports below 1024 are root's, or a program's given CAP_NET_BIND_SERVICE; give ") +
                   portOption + " a port of 1024 or above)";
        return "";
    default:
        return "";
    }
}

std::vector<std::string> ListenHint::MachineAddresses()
{
    std::vector<std::string> found;
    ifaddrs* list = nullptr;
    // A failure gives an empty list, which For() copes with, and there is nothing to free.
    if (::getifaddrs(&list) != 0)
        return found;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        // An interface may have no address at all, so the null test must come before the family is
        // read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        found.emplace_back(text);
    }
    ::freeifaddrs(list);
    return found;
}
