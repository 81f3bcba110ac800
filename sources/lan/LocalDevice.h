// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user that names this computer in every discovery datagram.

#include <optional>
#include <string>

namespace velorin {

struct LocalDevice {
    // The login name of the user running the application.
    static std::string getDeviceName();
    // The machine's identifier text; nothing when unavailable.
    static std::optional<std::string> getUUID();
};

}  // namespace velorin
