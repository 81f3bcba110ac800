// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BrandPosition.h"

#include <array>
#include <utility>

namespace velorin {

namespace {
// Turns a corner into its stored text and back by walking one table, so both directions agree;
// changing a text here leaves values saved under the old one unmatched.
constexpr std::array<std::pair<BrandPosition, std::string_view>, 4> kNames{{
    {BrandPosition::leftup, "leftup"},
    {BrandPosition::leftdown, "leftdown"},
    {BrandPosition::rightup, "rightup"},
    {BrandPosition::rightdown, "rightdown"},
}};
}  // namespace

std::string_view rawValue(BrandPosition position) {
    for (const auto& [value, name] : kNames)
        if (value == position) return name;
    // Reached only by a value outside the four enumerators.
    return "leftup";
}

std::optional<BrandPosition> brandPositionFromRawValue(std::string_view raw) {
    for (const auto& [value, name] : kNames)
        if (name == raw) return value;
    return std::nullopt;
}

}  // namespace velorin
