// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scales the alpha of every pixel by the label's opacity, in place: alpha
// becomes the integer part of alpha x opacity; opacity 0 clears every byte,
// opacity 1 leaves the buffer alone. Opacities outside 0...1 are clamped; a
// label that is not a number leaves the picture alone.

#include "engine/adjust/IAdjust.h"

namespace velorin {

class TransparencyAdjust final : public IAdjust {
public:
    // Label Float 1.
    explicit TransparencyAdjust(int sequenceID);
    void adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override;

protected:
    // Back to opacity 1, so that the stage is neutral when added again.
    void resetSetting() override;
};

}  // namespace velorin
