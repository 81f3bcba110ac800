// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pixels read from the X server, and their copy into a pixel buffer.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/media/PixelBuffer.h"

namespace velorin::screen {

// 32-bit pixels in B, G, R, X byte order, valid until the next grab.
struct ImageView {
    const uint8_t* data = nullptr;
    std::size_t bytesPerRow = 0;
    int width = 0;
    int height = 0;
};

// Takes one band of a grab read band by band, top to bottom: its pixels
// (valid until it returns) and its first row in the grabbed area. False
// stops the grab, which then fails.
using BandSink = std::function<bool(const ImageView& band, int firstRow)>;

// Copies `image` into a BGRA buffer of the same size with alpha 255; false
// when the sizes differ or the buffer is not BGRA.
bool copyToBuffer(const ImageView& image, media::PixelBuffer& buffer);
// Copies a band of a banded grab into its rows of a BGRA buffer of the whole
// grab's width with alpha 255; false when it does not fit.
bool copyBandToBuffer(const ImageView& band, int firstRow, media::PixelBuffer& buffer);

}  // namespace velorin::screen
