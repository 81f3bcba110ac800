// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace velorin {

struct GenerateUUID {
    // A new random UUID: 36 characters, upper-case hexadecimal groups 8-4-4-4-12.
    static std::string generateUUID();
};

}  // namespace velorin
