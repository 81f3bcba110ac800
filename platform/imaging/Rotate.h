// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rotation of 4-byte pixels by any angle (quarter turns: see Geometry.h,
// which is faster and gives the same pixels).

#include <array>
#include <cstdint>

#include "platform/imaging/Buffer.h"

namespace velorin::imaging {

// Turns src clockwise (as seen on screen) by `degreesClockwise` about its
// centre, which lands on the centre of dst; dst may have any size. Each dst
// pixel is sampled bilinearly from src as if src were surrounded by
// `background` (four bytes in memory order), so dst pixels whose source lies
// outside take the background and edges blend into it. At multiples of 90
// degrees every pixel is copied exactly. Angles that are not finite:
// invalidParameter.
Error rotateByAngle(const Buffer& src, const Buffer& dst, double degreesClockwise,
                    std::array<uint8_t, 4> background = {0, 0, 0, 0});

}  // namespace velorin::imaging
