// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/AdjustFactory.h"

#include "engine/adjust/AdjustSequence.h"

namespace velorin {

// Builds one scene's stages. The chain sorts by the number given here, not by construction order,
// so AI background (4), made last, still runs before transparency (6) and chroma key (8).
AdjustFactory::AdjustFactory()
    : flipAdjust(std::make_shared<FlipAdjust>(AdjustSequence::flip)),
      rotationAdjust(std::make_shared<RotationAdjust>(AdjustSequence::rotation)),
      transparencyAdjust(std::make_shared<TransparencyAdjust>(AdjustSequence::transparency)),
      effectAdjust(std::make_shared<FilterAdjust>(AdjustSequence::filter)),
      chromaKeyAdjust(std::make_shared<ChromaKeyAdjust>(AdjustSequence::chromaKey)),
      aiRemoveAdjust(std::make_shared<AIBackgroundAdjust>(AdjustSequence::aiBackground)) {}

}  // namespace velorin
