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

// `dst` = `src` with every alpha byte 255: the picture as a screen or a
// video frame shows it, whatever its transparency. Same size; dst may be src.
Error copyOpaque(const Buffer& src, const Buffer& dst);

// Non-premultiplied `top` over `bottom` into `dest` (all the same size; dest
// may be bottom itself, for blending in place). With a = top's alpha, every
// channel c of the result is (top_c * a + (255 - a) * bottom_c + 127) / 255
// and the alpha is (255 * a + (255 - a) * bottom_alpha + 127) / 255, so the
// result is premultiplied when bottom is. `alphaIndex` names the alpha byte
// of a pixel: 0 for ARGB, 3 for BGRA and RGBA.
Error alphaBlend(const Buffer& top, const Buffer& bottom, const Buffer& dest, int alphaIndex);

}  // namespace velorin::imaging
