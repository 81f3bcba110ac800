// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/lan/LocalDevice.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/sysinfo/SysInfo.h"

namespace velorin {

// Reads the login name, with the USER variable as fallback and an empty string as last resort, and
// the machine's serial number.
std::string LocalDevice::getDeviceName() {
    passwd entry{};
    passwd* found = nullptr;
    // The entry's strings live in this buffer, so it must last until the name is copied out.
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    if (const char* user = std::getenv("USER")) return user;
    return {};
}

std::optional<std::string> LocalDevice::getUUID() {
    std::string serial = sysinfo::serialNumber();
    if (serial.empty()) return std::nullopt;
    return serial;
}

}  // namespace velorin
