// SPDX-License-Identifier: GPL-3.0-or-later
// PNG through libpng's simplified interface: 8-bit sRGB BGRA, straight alpha.
#include <png.h>

#include <cstring>

#include "platform/imaging/Codecs.h"
#include "platform/log/Log.h"

namespace velorin::imaging::codecs {

ImageRef decodePng(const uint8_t* data, std::size_t size) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size)) {
        log::error(std::string("PNG: unreadable data: ") + png.message);
        return nullptr;
    }
    if (!acceptableSize(png.width, png.height)) {
        png_image_free(&png);
        return nullptr;
    }
    png.format = PNG_FORMAT_BGRA;
    auto image = Image::create(static_cast<int>(png.width), static_cast<int>(png.height), ImageLayout::bgra,
                               AlphaMode::straight);
    if (!image) {
        png_image_free(&png);
        return nullptr;
    }
    if (!png_image_finish_read(&png, nullptr, image->pixels().data, static_cast<png_int_32>(image->rowBytes()),
                               nullptr)) {
        log::error(std::string("PNG: damaged data: ") + png.message);
        png_image_free(&png);
        return nullptr;
    }
    return image;
}

std::vector<uint8_t> encodePng(const Buffer& bgra) {
    std::vector<uint8_t> out;
    if (!bgra.valid(4)) return out;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(bgra.width);
    png.height = static_cast<png_uint_32>(bgra.height);
    png.format = PNG_FORMAT_BGRA;
    const auto stride = static_cast<png_int_32>(bgra.rowBytes);
    // One pass into a buffer of the largest size the picture can take, then
    // cut to what was written (asking for the size first would encode twice).
    out.resize(PNG_IMAGE_PNG_SIZE_MAX(png));
    png_alloc_size_t size = out.size();
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, bgra.data, stride, nullptr) || size == 0) {
        log::error(std::string("PNG: cannot encode: ") + png.message);
        out.clear();
        return out;
    }
    out.resize(size);
    return out;
}

}  // namespace velorin::imaging::codecs
