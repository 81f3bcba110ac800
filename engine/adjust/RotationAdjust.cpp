// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/RotationAdjust.h"

#include "platform/imaging/Geometry.h"
#include "platform/imaging/Rotate.h"

namespace velorin {

// Sorts frames by source and angle: other sources take the phone step, whole turns pass through,
// multiples of 90 use the exact rotation and the rest the free-angle one. The output size is
// settled before that last choice, so both rotations share it.
RotationAdjust::RotationAdjust(int sequenceID) : GeometryAdjust(sequenceID) {
    adjustMetadata()->setAdjustLabel(int64_t{0});
}

std::optional<int> RotationAdjust::clockwiseTurn(int64_t degrees) {
    if (degrees % 90 != 0) return std::nullopt;
    const int64_t turn = degrees % 360;
    // The remainder keeps the sign of the input, so negative turns are lifted by 360: -90 becomes
    // 270, while 450 is already 90.
    return static_cast<int>(turn < 0 ? turn + 360 : turn);
}

void RotationAdjust::adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    // Read once, so both comparisons see the same source type even if it changes meanwhile.
    const uint64_t kind = channel ? channel->sourceType.load() : 0;
    if (kind != static_cast<uint64_t>(WebcamType::local) && kind != static_cast<uint64_t>(WebcamType::iPhoneWifi)) {
        sendToPhoneStep(channel, buffer);
        return;
    }
    const int64_t degrees = adjustMetadata()->integerLabel();
    // A whole turn keeps the very picture.
    if (!buffer || degrees % 360 == 0) return deliver(channel, buffer);
    // A 1920 x 1080 frame at 90 or 45 degrees comes out as 1080 x 1920; at 180 it keeps its size.
    const bool sideways = degrees % 180 != 0;
    const int width = sideways ? buffer->height() : buffer->width();
    const int height = sideways ? buffer->width() : buffer->height();
    if (const std::optional<int> turn = clockwiseTurn(degrees)) {
        return deliverTransformed(channel, buffer, width, height, [turn = *turn](const imaging::Buffer& src, const imaging::Buffer& dst) {
            return imaging::rotate(src, dst, turn);
        });
    }
    // Any other angle turns about the centre into the same frame sizes, the
    // corners left transparent.
    deliverTransformed(channel, buffer, width, height, [degrees](const imaging::Buffer& src, const imaging::Buffer& dst) {
        return imaging::rotateByAngle(src, dst, static_cast<double>(degrees % 360));
    });
}

}  // namespace velorin
