// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/lan/IpAdress.h"

#include "platform/sysinfo/SysInfo.h"

namespace velorin {

// Picks the LAN interface by name and then searches the address list for its IPv4 entries;
// getIPAddress reduces the result to text.
std::optional<IpAdress::Lan> IpAdress::lan() {
    std::string name = sysinfo::lanInterfaceName();
    if (name.empty()) return std::nullopt;
    auto entries = sysinfo::interfaceAddresses();
    if (!entries) return std::nullopt;
    std::optional<Lan> found;
    for (const auto& entry : *entries) {
        if (entry.name != name || entry.family != sysinfo::familyIPv4 || entry.address.empty()) continue;
        // No break here: a later matching entry overwrites an earlier one.
        found = Lan{entry.name, entry.address, entry.netmask, entry.broadcast};
    }
    return found;
}

std::string IpAdress::getIPAddress() {
    auto found = lan();
    // Callers must compare with "error" before using the text as an address.
    return found ? found->address : "error";
}

}  // namespace velorin
