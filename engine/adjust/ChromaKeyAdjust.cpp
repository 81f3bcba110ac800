// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/ChromaKeyAdjust.h"

#include <variant>

namespace velorin {

// Keys each frame on the calling thread, reading the hue range from the metadata label anew every
// time.
ChromaKeyAdjust::ChromaKeyAdjust(int sequenceID) : IAdjust(sequenceID) {
    adjustMetadata()->setAdjustLabel(std::make_shared<ChromaKeyLabel>());
}

void ChromaKeyAdjust::adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    const AdjustLabel label = adjustMetadata()->adjustLabel();
    const auto* range = std::get_if<std::shared_ptr<ChromaKeyLabel>>(&label);
    if (!buffer || !range || !*range) return deliver(channel, buffer);
    media::PixelBufferRef keyed;
    {
        // Both locks end with this block, so the following stages run in deliver without keyMutex_
        // held.
        std::lock_guard lock(keyMutex_);
        media::PixelBufferLock input(buffer, media::PixelBuffer::readOnly);
        keyed = key_.apply(buffer, **range);
    }
    // A separate result buffer takes over the input's capture time; a null result falls back to
    // the input.
    if (keyed && keyed != buffer) keyed->setCaptureTime(buffer->captureTime());
    deliver(channel, keyed ? keyed : buffer);
}

}  // namespace velorin
