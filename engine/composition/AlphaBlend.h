// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Straight-alpha "top over bottom" for BGRA pixels, the bottom taken as it
// stands:
//   colour = (a * top + (255 - a) * bottom + 127) / 255
//   alpha  = (a * 255 + (255 - a) * bottomAlpha + 127) / 255
// with a the top pixel's alpha. Alpha 0 leaves the bottom unchanged, 255
// gives the top. Destination may be the bottom itself.

#include "platform/imaging/Buffer.h"

namespace velorin {

// All three views of one size.
void alphaBlend(const imaging::Buffer& top, const imaging::Buffer& bottom, const imaging::Buffer& destination);

// `top` as it shows over opaque black: the bytes alphaBlend gives over a
// bottom of (0, 0, 0, 255), so colour = (a * top + 127) / 255 and alpha 255.
// What a transparent pixel keeps under its alpha does not survive. Opaque
// pixels are copied as they are. Both views of one size; destination may be
// top itself.
void overOpaqueBlack(const imaging::Buffer& top, const imaging::Buffer& destination);

}  // namespace velorin
