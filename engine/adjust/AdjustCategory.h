// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The family of an effect setting or camera command.

#include <cstdint>
#include <optional>

namespace velorin {

// Raw values 0 to 9 exist; the named ones are those in use. 2, 4, 6, 7 and 8
// are unused (the filter panel finds its stage by category 5, action 0).
enum class AdjustCategory : int64_t {
    none = 0,
    transform = 1,
    aiBackground = 3,
    lutFilter = 5,
    camera = 9,
};

// Nothing for a raw value outside 0...9.
constexpr std::optional<AdjustCategory> adjustCategoryFromRaw(int64_t raw) {
    if (raw < 0 || raw > 9) return std::nullopt;
    return static_cast<AdjustCategory>(raw);
}

constexpr int64_t rawValue(AdjustCategory category) { return static_cast<int64_t>(category); }

}  // namespace velorin
