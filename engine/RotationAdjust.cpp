// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/RotationAdjust.h"

#include "platform/imaging/Geometry.h"

namespace velorin {

// Rotates frames of two source types by the quarter turns in the metadata's integer label and
// passes frames of other types to sendToPhoneStep unrotated. The label starts at 0.
RotationAdjust::RotationAdjust(int sequenceID) : GeometryAdjust(sequenceID) {
    adjustMetadata()->setAdjustLabel(int64_t{0});
}

std::optional<int> RotationAdjust::clockwiseTurn(int64_t degrees) {
    if (degrees % 90 != 0) return std::nullopt;
    // The remainder keeps the sign of degrees, so -90 stays -90 and becomes 270 below, while 450
    // becomes 90.
    const int64_t turn = degrees % 360;
    return static_cast<int>(turn < 0 ? turn + 360 : turn);
}

void RotationAdjust::adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    const uint64_t kind = channel ? channel->sourceType : 0;
    if (kind != static_cast<uint64_t>(WebcamType::local) && kind != static_cast<uint64_t>(WebcamType::iPhoneWifi)) {
        sendToPhoneStep(channel, buffer);
        return;
    }
    const std::optional<int> turn = clockwiseTurn(adjustMetadata()->integerLabel());
    // A whole turn, and an angle that is not a quarter turn, keep the picture.
    if (!buffer || !turn || *turn == 0) return deliver(channel, buffer);
    // Turns of 90 and 270 swap the sides: a 1280x720 frame needs a 720x1280 output.
    const bool sideways = *turn % 180 != 0;
    const int width = sideways ? buffer->height() : buffer->width();
    const int height = sideways ? buffer->width() : buffer->height();
    // The angle is captured by value, so the callback does not depend on the local turn.
    deliverTransformed(channel, buffer, width, height, [degrees = *turn](const imaging::Buffer& src, const imaging::Buffer& dst) {
        return imaging::rotate(src, dst, degrees);
    });
}

}  // namespace velorin
