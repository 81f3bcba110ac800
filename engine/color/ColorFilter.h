// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recolours a BGRA frame from ColorValues, in one pass over the pixels: the
// colour controls and exposure of imaging/ColorControls.h with saturation s
// (default 1), brightness b (default 0) and contrast k (default 1), the
// defaults standing in for values of 0, then exposure at its default of
// +0.5 EV. The exposure step applies even when all three values are 0.
// Camera frames are opaque; alpha is copied as it stands.

#include <memory>

#include "engine/color/ColorData.h"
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
