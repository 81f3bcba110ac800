// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A frame's pixel buffer with its channel, as queued by the adjust service.

#include <memory>

#include "core/Channel.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

class CMSampleBufferWithChannel {
public:
    CMSampleBufferWithChannel(ChannelRef channel, media::PixelBufferRef buffer, bool rerun = false)
        : channel(std::move(channel)), buffer(std::move(buffer)), rerun(rerun) {}

    const ChannelRef channel;
    const media::PixelBufferRef buffer;
    // No frame of its own: the adjust service runs its newest frame again.
    const bool rerun;
};

using CMSampleBufferWithChannelRef = std::shared_ptr<CMSampleBufferWithChannel>;

}  // namespace velorin
