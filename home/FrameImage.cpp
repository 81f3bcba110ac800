// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/FrameImage.h"

#include "platform/imaging/Copy.h"

namespace velorin {

// Copies the frame into a newly created image of the same width and height, so the result does not
// share the buffer's pixels; a failed creation or copy gives null, like an unsuitable buffer.
imaging::ImageRef imageFromPixelBuffer(const media::PixelBufferRef& buffer) {
    if (!buffer || buffer->format() != media::PixelFormat::BGRA) return nullptr;
    auto image = imaging::Image::create(buffer->width(), buffer->height(), imaging::ImageLayout::bgra,
                                        imaging::AlphaMode::straight);
    if (!image) return nullptr;
    // A partly filled image never reaches the caller.
    if (imaging::copyPixels(imaging::Buffer::of(*buffer), image->pixels()) != imaging::Error::none) return nullptr;
    return image;
}

}  // namespace velorin
