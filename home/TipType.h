// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The quick settings offered over the preview.
#include <cstdint>
#include <optional>

namespace velorin {

enum class TipType : int64_t { blur = 0, aiQuality = 1, chromaKey = 2 };

// Nothing for a raw value outside 0...2.
constexpr std::optional<TipType> tipTypeFromRaw(int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<TipType>(raw);
}

}  // namespace velorin
