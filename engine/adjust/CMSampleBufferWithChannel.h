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

// Whether a frame offered takes the place of a waiting one: a newer frame of
// the same source (a request to run again neither replaces nor is replaced).
inline bool replacesWaitingFrame(const CMSampleBufferWithChannelRef& offered,
                                 const CMSampleBufferWithChannelRef& waiting) {
    return !offered->rerun && !waiting->rerun && offered->channel && waiting->channel &&
           offered->channel->channelIdentifer == waiting->channel->channelIdentifer;
}

}  // namespace velorin
