// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The setting within a category (AdjustCategory).

#include <cstdint>
#include <optional>

namespace velorin {

// Raw values 0 to 25 exist; the named ones are those in use. The label each
// takes is noted beside it.
enum class AdjustAction : int64_t {
    none = 0,                      // chroma key (ChromaKeyLabel), LUT filter (file path)
    zoom = 1,                      // Int, phone only
    flip = 2,                      // Int: 0 mirror left-right, other values top-bottom
    rotateLeft = 3,                // Int: the resulting angle (previous - 90)
    rotateRight = 4,               // Int: the resulting angle (previous + 90)
    aiRemove = 7,                  // AIAjsutLabel, blur 0
    transparency = 9,              // Float: opacity 0...1
    exposure = 10,                 // Int 0...100
    aiBlur = 11,                   // AIAjsutLabel
    resolution = 12,               // Int: 360, 720, 1080 or 4 (4K)
    switchCamera = 14,             // no label
    doubleCamera = 15,             // no label
    backgroundReplace = 16,        // compared only, never set
    whiteBalanceTemperature = 17,  // Int 0...100
    whiteBalanceTint = 18,         // Int 0...100
    brightness = 20,               // Int 0...100
    contrast = 21,                 // Int -50...100
    saturation = 22,               // Int 0...100
    torch = 23,                    // Int 0 off, 1 on
    torchLevel = 24,               // Int 0...100
    resetCamera = 25,              // Int 0
};

// Nothing for a raw value outside 0...25.
constexpr std::optional<AdjustAction> adjustActionFromRaw(int64_t raw) {
    if (raw < 0 || raw > 25) return std::nullopt;
    return static_cast<AdjustAction>(raw);
}

constexpr int64_t rawValue(AdjustAction action) { return static_cast<int64_t>(action); }

}  // namespace velorin
