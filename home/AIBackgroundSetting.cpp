// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/AIBackgroundSetting.h"

#include "engine/ai/AIAjsutLabel.h"

namespace velorin::AIBackgroundSetting {

namespace {
// Reads and writes the blur and quality of a setting whose label variant holds an AIAjsutLabel.
// Readers and writers go through labelOf, whose null, for another alternative or an empty pointer,
// becomes nullopt or false. The variant is copied, but its shared_ptr still points at the same
// label, so a write reaches it.
AIAjsutLabelRef labelOf(const AdjustMetadata& metadata) {
    const AdjustLabel label = metadata.adjustLabel();
    if (auto ai = std::get_if<std::shared_ptr<AIAjsutLabel>>(&label)) return *ai;
    return nullptr;
}
}  // namespace

IAdjustRef stage(const AdjustFactory& factory) { return factory.aiRemoveAdjust; }

std::optional<float> blur(const AdjustMetadata& metadata) {
    if (auto label = labelOf(metadata)) return label->blur();
    return std::nullopt;
}

bool setBlur(const AdjustMetadata& metadata, float blur) {
    auto label = labelOf(metadata);
    if (label) label->setBlur(blur);
    return label != nullptr;
}

bool setQuality(const AdjustMetadata& metadata, ModelResolutionQuality quality) {
    auto label = labelOf(metadata);
    if (label) label->setQuality(quality);
    return label != nullptr;
}

}  // namespace velorin::AIBackgroundSetting
