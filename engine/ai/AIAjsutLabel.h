// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The AI background effect's setting: blur strength and model quality.
//
// Written by the panels on the main thread and read by the chain's worker:
// each value is atomic, stored with release and loaded with acquire.

#include <atomic>
#include <memory>

#include "engine/ai/ModelResolutionQuality.h"

namespace velorin {

class AIAjsutLabel {
public:
    // Blur 0 (none), quality low.
    AIAjsutLabel() = default;
    AIAjsutLabel(float blur, ModelResolutionQuality quality) : blur_(blur), quality_(quality) {}

    // 0 means no blur; the blur mode of the background panel sets 0.1.
    float blur() const { return blur_.load(std::memory_order_acquire); }
    void setBlur(float blur) { blur_.store(blur, std::memory_order_release); }
    ModelResolutionQuality quality() const { return quality_.load(std::memory_order_acquire); }
    void setQuality(ModelResolutionQuality quality) { quality_.store(quality, std::memory_order_release); }

private:
    std::atomic<float> blur_{0.0f};
    std::atomic<ModelResolutionQuality> quality_{ModelResolutionQuality::low};
};

using AIAjsutLabelRef = std::shared_ptr<AIAjsutLabel>;

}  // namespace velorin
