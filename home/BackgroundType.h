// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a background choice shows.
#include <cstdint>
#include <optional>

namespace velorin {

enum class BackgroundType : int64_t { none = 0, image = 1, video = 2, app_window = 3, webbrowser = 4 };

// Nothing for a raw value outside 0...4.
constexpr std::optional<BackgroundType> backgroundTypeFromRaw(int64_t raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<BackgroundType>(raw);
}

}  // namespace velorin
