// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Channel.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

// A scene tile: gets every unprocessed frame of every channel, on the chain's
// worker before the frame takes the chain's stages. It must not change the buffer.
class OriginalOutputDelegate {
public:
    virtual ~OriginalOutputDelegate() = default;
    virtual void originalOutputWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) = 0;
};

}  // namespace velorin
