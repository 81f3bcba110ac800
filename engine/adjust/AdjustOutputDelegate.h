// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Channel.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

// Receives the end product of the adjust chain. Called on the chain's worker
// while it holds the chain's stages (or on an effect's own worker): it must
// not wait for the main thread.
class AdjustOutputDelegate {
public:
    virtual ~AdjustOutputDelegate() = default;
    virtual void adjustOutputWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) = 0;
};

}  // namespace velorin
