// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recolours a BGRA frame from ColorValues, in one pass over the pixels.
//
// With every colour c of a pixel taken as c / 255:
//   colour controls, with saturation s (default 1), brightness b (default 0)
//   and contrast k (default 1), the defaults standing in for values of 0:
//     l  = 0.2125 r + 0.7154 g + 0.0721 b        (luminance)
//     c1 = l (1 - s) + c s                        (saturation: mix from grey)
//     c2 = c1 + b                                 (brightness)
//     c3 = (c2 - 0.5) k + 0.5                     (contrast about mid-grey)
//   then exposure at its default of +0.5 EV:
//     c4 = c3 * 2^0.5
//   and the byte round(c4 * 255), clamped to 0..255.
// The exposure step applies even when all three values are 0. Alpha is
// copied as it stands (camera frames are opaque). Single-precision floats
// throughout, in this order, so results are the same on every machine.

#include <memory>

#include "engine/ColorData.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/PixelBufferPool.h"

namespace velorin {

class ColorFilter {
public:
    // A new BGRA buffer of the input's size with the recoloured frame, or
    // nothing for an input that is not BGRA or when no buffer can be had.
    media::PixelBufferRef apply(const media::PixelBufferRef& image, const ColorValues& values);

    // One row of `width` BGRA pixels from `src` to `dst`.
    static void applyRow(const uint8_t* src, uint8_t* dst, int width, const ColorValues& values);

private:
    std::shared_ptr<media::PixelBufferPool> pool_;
};

}  // namespace velorin
