// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/FlipAdjust.h"

#include "platform/imaging/Geometry.h"

namespace velorin {

// Chooses one of two reflections from the integer label and leaves buffers, locking and fallback
// to the base class, while frames from other sources take the phone step.
FlipAdjust::FlipAdjust(int sequenceID) : GeometryAdjust(sequenceID) { adjustMetadata()->setAdjustLabel(int64_t{0}); }

void FlipAdjust::adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    if (!channel || channel->sourceType != static_cast<uint64_t>(WebcamType::local)) {
        sendToPhoneStep(channel, buffer);
        return;
    }
    // The size is read from the buffer below, so a null one is passed on first.
    if (!buffer) return deliver(channel, buffer);
    const auto reflect = adjustMetadata()->integerLabel() == 0 ? &imaging::reflectHorizontally : &imaging::reflectVertically;
    deliverTransformed(channel, buffer, buffer->width(), buffer->height(), reflect);
}

}  // namespace velorin
