// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Image.h"

namespace velorin::imaging {

// Builds images either over freshly allocated 4-byte pixels or over an existing BGRA pixel buffer,
// whose reference the image keeps. Both return null when there is nothing usable to view. A bgrx
// layout overrides the requested alpha mode with none.
std::shared_ptr<Image> Image::create(int width, int height, ImageLayout layout, AlphaMode alpha) {
    OwnedBuffer pixels = OwnedBuffer::allocate(width, height, 4);
    if (pixels.empty()) return nullptr;
    std::shared_ptr<Image> image(new Image);
    image->owned_ = std::move(pixels);
    image->view_ = image->owned_.view();
    image->layout_ = layout;
    image->alpha_ = layout == ImageLayout::bgrx ? AlphaMode::none : alpha;
    return image;
}

std::shared_ptr<Image> Image::over(media::PixelBufferRef buffer, AlphaMode alpha) {
    if (!buffer || buffer->format() != media::PixelFormat::BGRA) return nullptr;
    std::shared_ptr<Image> image(new Image);
    // The view must be taken before the next line moves the reference away.
    image->view_ = Buffer::of(*buffer);
    image->buffer_ = std::move(buffer);
    image->layout_ = ImageLayout::bgra;
    image->alpha_ = alpha;
    return image;
}

}  // namespace velorin::imaging
