// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An sRGB colour with components from 0 to 1.

#include <optional>
#include <string_view>

namespace velorin {

struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;

    // From hexadecimal text "RRGGBB" or "RRGGBBAA": blanks and line ends at
    // both ends are trimmed and every "#" removed; anything else that is no
    // hexadecimal digit, or another length, gives nothing.
    static std::optional<Color> init(std::string_view hex);

    bool operator==(const Color&) const = default;
};

}  // namespace velorin
