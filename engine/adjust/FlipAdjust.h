// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Mirrors the picture: label 0 left-right, any other value top-bottom. Applied
// here for local cameras only; phones get the setting and mirror their own
// picture.

#include "engine/adjust/GeometryAdjust.h"

namespace velorin {

class FlipAdjust final : public GeometryAdjust {
public:
    // Label Int 0.
    explicit FlipAdjust(int sequenceID);
    void adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override;
};

}  // namespace velorin
