// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The IPv4 address of the LAN interface (see platform/sysinfo for how it is
// chosen).

#include <optional>
#include <string>

namespace velorin {

struct IpAdress {
    struct Lan {
        std::string interfaceName;
        std::string address;
        std::string netmask;
        std::string broadcast;  // empty when the interface has none
    };
    // The dotted address (the last IPv4 entry of the interface wins); "error"
    // when there is none or the interface list cannot be read.
    static std::string getIPAddress();
    // The LAN interface's IPv4 values, when it has an address.
    static std::optional<Lan> lan();
};

}  // namespace velorin
