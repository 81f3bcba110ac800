// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the controller's quick settings reach the AI background stage: the
// stage of a scene's stage set and the blur and quality of its label. Kept in
// one place so the rest of the controller depends on the stage only here.
#include <optional>

#include "engine/adjust/AdjustFactory.h"
#include "engine/adjust/AdjustMetadata.h"
#include "engine/adjust/IAdjust.h"
#include "engine/ai/ModelResolutionQuality.h"

namespace velorin::AIBackgroundSetting {

// The AI background stage of the set.
IAdjustRef stage(const AdjustFactory& factory);
// The label's blur strength (0 none, 1 full) when the label is the AI
// background's; nothing for another label.
std::optional<float> blur(const AdjustMetadata& metadata);
// Writes into the AI background label; false when the setting holds another label.
bool setBlur(const AdjustMetadata& metadata, float blur);
bool setQuality(const AdjustMetadata& metadata, ModelResolutionQuality quality);

}  // namespace velorin::AIBackgroundSetting
