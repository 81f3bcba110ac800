// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One stage of each kind, with its fixed place in the chain: the stage set of
// one scene.

#include <memory>

#include "engine/ai/AIBackgroundAdjust.h"
#include "engine/adjust/ChromaKeyAdjust.h"
#include "engine/adjust/FilterAdjust.h"
#include "engine/adjust/FlipAdjust.h"
#include "engine/adjust/RotationAdjust.h"
#include "engine/adjust/TransparencyAdjust.h"

namespace velorin {

class AdjustFactory {
public:
    AdjustFactory();

    const std::shared_ptr<FlipAdjust> flipAdjust;
    const std::shared_ptr<RotationAdjust> rotationAdjust;
    const std::shared_ptr<TransparencyAdjust> transparencyAdjust;
    const std::shared_ptr<FilterAdjust> effectAdjust;
    const std::shared_ptr<ChromaKeyAdjust> chromaKeyAdjust;
    // Takes the shared segmentation runner only once it enters the chain.
    const std::shared_ptr<AIBackgroundAdjust> aiRemoveAdjust;
};

using AdjustFactoryRef = std::shared_ptr<AdjustFactory>;

}  // namespace velorin
