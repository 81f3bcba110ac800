// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The AI background's model size: the larger the model input, the finer the
// matte and the slower each frame.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velorin {

enum class ModelResolutionQuality : int64_t {
    low = 0,     // "PersonSegmentL", 320 x 180
    mid = 1,     // "PersonSegmentM", 640 x 360
    normal = 2,  // "PersonSegment", 1280 x 720
};

// Nothing for a raw value outside 0...2.
constexpr std::optional<ModelResolutionQuality> modelResolutionQualityFromRaw(int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<ModelResolutionQuality>(raw);
}

constexpr int64_t rawValue(ModelResolutionQuality quality) { return static_cast<int64_t>(quality); }

struct ModelInputSize {
    int width;
    int height;
};

// The archive (resource name, type "zip") and the input size of each quality.
constexpr std::string_view modelArchiveName(ModelResolutionQuality quality) {
    switch (quality) {
        case ModelResolutionQuality::low: return "PersonSegmentL";
        case ModelResolutionQuality::mid: return "PersonSegmentM";
        case ModelResolutionQuality::normal: return "PersonSegment";
    }
    return "PersonSegmentL";
}

constexpr ModelInputSize modelInputSize(ModelResolutionQuality quality) {
    switch (quality) {
        case ModelResolutionQuality::low: return {320, 180};
        case ModelResolutionQuality::mid: return {640, 360};
        case ModelResolutionQuality::normal: return {1280, 720};
    }
    return {320, 180};
}

}  // namespace velorin
