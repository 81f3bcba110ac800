// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns the picture by the label's angle in degrees (a multiple of 90 from
// the controller, any sign and size; positive turns clockwise on screen).
// Other angles turn about the centre into a frame of the same size as for
// the nearest multiple of 180 or 90 below (width and height swapped unless
// the angle is a multiple of 180). Applied here for local
// cameras and iPhones over Wi-Fi; other phones get the setting and turn their
// own picture.

#include <optional>

#include "engine/adjust/GeometryAdjust.h"

namespace velorin {

class RotationAdjust final : public GeometryAdjust {
public:
    // Label Int 0.
    explicit RotationAdjust(int sequenceID);
    void adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override;

    // The clockwise turn in [0, 360) that `degrees` comes to (positive
    // degrees turn clockwise); nothing for an angle that is not a multiple of 90.
    static std::optional<int> clockwiseTurn(int64_t degrees);
};

}  // namespace velorin
