// SPDX-License-Identifier: GPL-3.0-or-later
// WebP through libwebp (the first frame of an animation is not read: libwebp's
// simple decoder refuses animated files).
#include <webp/decode.h>

#include "platform/imaging/Codecs.h"
#include "platform/log/Log.h"

namespace velorin::imaging::codecs {

ImageRef decodeWebp(const uint8_t* data, std::size_t size) {
    int width = 0, height = 0;
    if (!WebPGetInfo(data, size, &width, &height)) {
        log::error("WebP: unreadable data");
        return nullptr;
    }
    if (!acceptableSize(width, height)) return nullptr;
    auto image = Image::create(width, height, ImageLayout::bgra, AlphaMode::straight);
    if (!image) return nullptr;
    const Buffer& px = image->pixels();
    if (!WebPDecodeBGRAInto(data, size, px.data, px.rowBytes * static_cast<std::size_t>(px.height),
                            static_cast<int>(px.rowBytes))) {
        log::error("WebP: damaged data");
        return nullptr;
    }
    return image;
}

}  // namespace velorin::imaging::codecs
