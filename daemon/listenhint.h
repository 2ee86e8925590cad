// What a listen that failed is told with besides the system's reason: what to do next,
// in the words of the option that chose the address or the port.
#ifndef WXORVALIS_DAEMON_LISTENHINT_H
#define WXORVALIS_DAEMON_LISTENHINT_H

#include <string>
#include <vector>

/// The next step after a failed listen, by the system's error.
struct ListenHint
{
    const char* whenInUse;  // what to do when another program has the port
    const char* portOption; // how another port is given, "--port N"

    // " (what to do)", or empty when there is nothing to add. `machineAddresses` are this
    // machine's IPv4 addresses, named when `address` is not one of them.
    std::string For(int error, const std::string& address, unsigned short port,
                    const std::vector<std::string>& machineAddresses) const;

    // This machine's IPv4 addresses, as the system lists its interfaces.
    static std::vector<std::string> MachineAddresses();
};

#endif // WXORVALIS_DAEMON_LISTENHINT_H
