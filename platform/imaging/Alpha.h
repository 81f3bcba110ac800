// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Alpha operations on 4-byte pixels with alpha in byte 3 (BGRA or RGBA).

#include "platform/imaging/Buffer.h"

namespace velorin::imaging {

// In place: each alpha byte a becomes the integer part of a * factor (single
// precision), the colour bytes stay. factor 0 clears every byte of every
// pixel (transparent black); 1 changes nothing. A factor outside 0..1 or NaN
// is refused with invalidParameter.
Error scaleAlpha(const Buffer& buffer, float factor);

}  // namespace velorin::imaging
