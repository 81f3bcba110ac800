// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/ChannelFrameRelay.h"

namespace velorin {

// Drops a buffer whose channel is null or has another identifier, and any buffer that comes after
// the target has expired.
void ChannelFrameRelay::outputSampleBuffer(const ChannelRef& channel, const media::SampleBufferRef& sampleBuffer) {
    if (!channel || channel->channelIdentifer != channelId_) return;
    if (auto target = target_.lock()) target->outputSampleBuffer(channel, sampleBuffer);
}

}  // namespace velorin
