// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pixels read from the X server, and their copy into a pixel buffer.

#include <cstddef>
#include <cstdint>

#include "platform/media/PixelBuffer.h"

namespace velorin::screen {

// 32-bit pixels in B, G, R, X byte order, valid until the next grab.
struct ImageView {
    const uint8_t* data = nullptr;
    std::size_t bytesPerRow = 0;
    int width = 0;
    int height = 0;
};

// Copies `image` into a BGRA buffer of the same size with alpha 255; false
// when the sizes differ or the buffer is not BGRA.
bool copyToBuffer(const ImageView& image, media::PixelBuffer& buffer);

}  // namespace velorin::screen
