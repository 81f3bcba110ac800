// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four tools of the background panel: AI blur, AI cut-out, chroma key and
// the original picture (spelled so).
#include <cstdint>
#include <optional>

namespace velorin {

enum class RemoveToolType : int64_t { ai_blur = 0, ai_remove = 1, chromakey = 2, orignal = 3 };

// Nothing for a raw value outside 0...3.
constexpr std::optional<RemoveToolType> removeToolTypeFromRaw(int64_t raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<RemoveToolType>(raw);
}

}  // namespace velorin
