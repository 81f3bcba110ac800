// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Named colours of the application, from palette.json among the resources.
// Each entry is "#RRGGBB" or "#RRGGBBAA".

#include <optional>
#include <string_view>

namespace velorin::bundle {

struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 1;  // each 0..1
    bool operator==(const Rgba&) const = default;
};

// Parses "#RRGGBB" or "#RRGGBBAA"; nothing for any other text.
std::optional<Rgba> parseHexColor(std::string_view text);

// The named colour, or nothing when the palette lacks it (or the entry is bad).
std::optional<Rgba> namedColor(std::string_view name);

}  // namespace velorin::bundle
