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

// In place: every pixel of alpha 0 takes the colour of the nearest pixel
// of its row that shows (alpha above 0; the nearer side of a run, the left
// one at equal distance), and in a row where none shows, the colours of
// the nearest row that has one. Alphas and every pixel that shows stay.
// A picture's transparent parts then hold nothing of their own that scaling
// or blurring straight alpha could mix into what shows; the colour a file
// kept there is gone. A picture with nothing that shows is left alone.
Error fillUnderTransparent(const Buffer& buffer);

// Non-premultiplied `top` over `bottom` into `dest` (all the same size; dest
// may be bottom itself, for blending in place). With a = top's alpha, every
// channel c of the result is (top_c * a + (255 - a) * bottom_c + 127) / 255
// and the alpha is (255 * a + (255 - a) * bottom_alpha + 127) / 255, so the
// result is premultiplied when bottom is. `alphaIndex` names the alpha byte
// of a pixel: 0 for ARGB, 3 for BGRA and RGBA.
Error alphaBlend(const Buffer& top, const Buffer& bottom, const Buffer& dest, int alphaIndex);

}  // namespace velorin::imaging
