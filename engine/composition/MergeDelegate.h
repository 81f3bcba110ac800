// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/media/PixelBuffer.h"

namespace velorin {

// Receives one composed frame a tick (nothing when the tick composed none).
class MergeDelegate {
public:
    virtual ~MergeDelegate() = default;
    virtual void mergeOutputWithBuffer(const media::PixelBufferRef& buffer) = 0;
};

}  // namespace velorin
