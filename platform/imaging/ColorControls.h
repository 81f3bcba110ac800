// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Colour controls (saturation, brightness, contrast) and exposure of BGRA
// pixels, in one pass.
//
// With every colour c of a pixel taken as c / 255:
//   l  = 0.2125 r + 0.7154 g + 0.0721 b        (luminance)
//   c1 = l (1 - s) + c s                        (saturation: mix from grey)
//   c2 = c1 + b                                 (brightness)
//   c3 = (c2 - 0.5) k + 0.5                     (contrast about mid-grey)
//   c4 = c3 * 2^ev                              (exposure in stops)
// and the byte round(c4 * 255), clamped to 0..255. Alpha is copied as it
// stands. Single-precision floats throughout, in this order, so results are
// the same on every machine.

#include <cstdint>

#include "platform/imaging/Buffer.h"

namespace velorin::imaging {

struct ColorControls {
    float saturation = 1;
    float brightness = 0;
    float contrast = 1;
    float exposure = 0;  // stops (EV)
};

// One row of `width` BGRA pixels from src to dst (they may be the same).
// Eight pixels at a time where the machine allows; the bytes are those of
// colorControlsRowPlain, one pixel at a time.
void colorControlsRow(const uint8_t* src, uint8_t* dst, int width, const ColorControls& controls);
void colorControlsRowPlain(const uint8_t* src, uint8_t* dst, int width, const ColorControls& controls);

// The whole picture; src and dst have the same size (dst may be src).
Error colorControls(const Buffer& src, const Buffer& dst, const ColorControls& controls);

}  // namespace velorin::imaging
