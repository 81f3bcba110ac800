// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Image.h"

namespace velorin::imaging {

std::shared_ptr<Image> Image::create(int width, int height, ImageLayout layout, AlphaMode alpha) {
    OwnedBuffer pixels = OwnedBuffer::allocate(width, height, 4);
    if (pixels.empty()) return nullptr;
    std::shared_ptr<Image> image(new Image);
    image->pixels_ = std::move(pixels);
    image->layout_ = layout;
    image->alpha_ = layout == ImageLayout::bgrx ? AlphaMode::none : alpha;
    return image;
}

}  // namespace velorin::imaging
