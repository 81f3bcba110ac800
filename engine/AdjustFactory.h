// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One stage of each kind, with its fixed place in the chain: the stage set of
// one scene. The AI background stage joins this set from its own files.

#include <memory>

#include "engine/ChromaKeyAdjust.h"
#include "engine/FilterAdjust.h"
#include "engine/FlipAdjust.h"
#include "engine/RotationAdjust.h"
#include "engine/TransparencyAdjust.h"

namespace velorin {

class AdjustFactory {
public:
    AdjustFactory();

    const std::shared_ptr<FlipAdjust> flipAdjust;
    const std::shared_ptr<RotationAdjust> rotationAdjust;
    const std::shared_ptr<TransparencyAdjust> transparencyAdjust;
    const std::shared_ptr<FilterAdjust> effectAdjust;
    const std::shared_ptr<ChromaKeyAdjust> chromaKeyAdjust;
};

using AdjustFactoryRef = std::shared_ptr<AdjustFactory>;

}  // namespace velorin
