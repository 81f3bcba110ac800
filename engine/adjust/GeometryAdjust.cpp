// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/GeometryAdjust.h"

#include "engine/adjust/DeviceRegistry.h"
#include "platform/log/Log.h"

namespace velorin {

// Gives derived stages two ways to finish a frame: pass it on while forwarding a changed setting,
// or write a transformed copy into a pooled buffer. Both end in deliver(), except for the frame
// used up by a changed setting.
void GeometryAdjust::sendToPhoneStep(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    // The flag is taken last, so a channel without a device identifier does not use up the change.
    if (channel && !channel->deviceIdentifer.empty() && adjustMetadata()->takeValueChanged()) {
        if (auto registry = DeviceRegistry::shared())
            registry->sendAdjustMetadata(channel->deviceIdentifer, adjustMetadata());
        return;
    }
    deliver(channel, buffer);
}

void GeometryAdjust::deliverTransformed(const ChannelRef& channel, const media::PixelBufferRef& buffer, int width,
                                        int height, const Transform& transform) {
    // Stays null until the transform has succeeded, so a half-written output is never delivered.
    media::PixelBufferRef result;
    if (buffer && buffer->format() == media::PixelFormat::BGRA) {
        media::PixelBufferLock inputLock(buffer, media::PixelBuffer::readOnly);
        media::PixelBufferRef output = pool_.take(width, height);
        if (output) {
            media::PixelBufferLock outputLock(output);
            const imaging::Error error = transform(imaging::Buffer::of(*buffer), imaging::Buffer::of(*output));
            if (error == imaging::Error::none) {
                // The output is a different buffer and would not carry this frame's time by
                // itself.
                output->setCaptureTime(buffer->captureTime());
                result = std::move(output);
            }
            else
                log::error("adjust transform failed: " + std::to_string(imaging::code(error)));
        }
    }
    deliver(channel, result ? result : buffer);
}

}  // namespace velorin
