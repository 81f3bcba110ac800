// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A QImage's pixels as a BGRA pixel buffer of the image's size in pixels
// (rows of 64 bytes' multiples), for the frame road. The buffer comes from a
// pool kept by the caller, so a stream of same-sized images allocates only
// while buffers are still out.

#include <QImage>

#include <memory>

#include "platform/media/PixelBuffer.h"
#include "platform/media/PixelBufferPool.h"

namespace velorin::ui {

class ImagePixelBuffer {
public:
    // None for a null image or when no buffer can be had.
    media::PixelBufferRef convert(const QImage& image);

private:
    std::shared_ptr<media::PixelBufferPool> pool_;
};

}  // namespace velorin::ui
