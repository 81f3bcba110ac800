// SPDX-License-Identifier: GPL-3.0-or-later
// Uncompressed Windows bitmaps: 24 and 32 bits per pixel (BI_RGB, or
// BI_BITFIELDS with the usual masks), bottom-up or top-down. Every offset and
// length is checked against the data before it is used.
#include <cstring>

#include "platform/files/ByteOrder.h"
#include "platform/imaging/Codecs.h"
#include "platform/log/Log.h"

namespace velorin::imaging::codecs {

// Turns the bytes of a bitmap file into a new four-byte-per-pixel image, top row first, or returns
// null. The header fields are read at fixed offsets, little-endian, then decide in turn whether
// the format is taken, how long a stored row is, and whether the image keeps alpha.
ImageRef decodeBmp(const uint8_t* data, std::size_t size) {
    if (size < 54 || data[0] != 'B' || data[1] != 'M') return nullptr;
    const uint32_t pixelOffset = bytes::le32(data + 10);
    const uint32_t headerSize = bytes::le32(data + 14);
    const auto width = static_cast<int32_t>(bytes::le32(data + 18));
    const auto rawHeight = static_cast<int32_t>(bytes::le32(data + 22));
    const uint16_t bits = bytes::le16(data + 28);
    const uint32_t compression = bytes::le32(data + 30);
    // Widened to 64 bits before negating, since the negative of -2^31 does not fit in an int32_t.
    const long long height = rawHeight < 0 ? -static_cast<long long>(rawHeight) : rawHeight;
    const bool plain = compression == 0 || (compression == 3 && bits == 32 && headerSize >= 52 &&
                                            bytes::le32(data + 54) == 0x00ff0000 &&
                                            bytes::le32(data + 58) == 0x0000ff00 &&
                                            bytes::le32(data + 62) == 0x000000ff);
    // size - 14 cannot wrap, as size is at least 54 here.
    if (headerSize < 40 || headerSize > size - 14 || (bits != 24 && bits != 32) || !plain ||
        !acceptableSize(width, height)) {
        log::error("BMP: unsupported or damaged header");
        return nullptr;
    }
    // Stored rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes,
    // rounded up to 16.
    const std::size_t rowLength = (static_cast<std::size_t>(width) * bits / 8 + 3) & ~std::size_t{3};
    // The offset is compared first so that the unsigned size - pixelOffset cannot wrap. The last
    // row must have its padding too.
    if (pixelOffset > size || rowLength * static_cast<std::size_t>(height) > size - pixelOffset) {
        log::error("BMP: pixel data runs past the end of the file");
        return nullptr;
    }
    // A 32-bit bitmap with a V4 header or later carries alpha; others are opaque.
    const bool alpha = bits == 32 && headerSize >= 108 && bytes::le32(data + 66) == 0xff000000;
    auto image = Image::create(width, static_cast<int>(height), alpha ? ImageLayout::bgra : ImageLayout::bgrx,
                               AlphaMode::straight);
    if (!image) return nullptr;
    const int step = bits / 8;
    for (int y = 0; y < image->height(); ++y) {
        // A positive height means the bottom row is stored first: with 10 rows, output row 0 comes
        // from stored row 9.
        const int sourceRow = rawHeight < 0 ? y : image->height() - 1 - y;
        const uint8_t* s = data + pixelOffset + rowLength * static_cast<std::size_t>(sourceRow);
        uint8_t* d = image->pixels().row(y);
        for (int x = 0; x < width; ++x) {
            d[4 * x] = s[step * x];
            d[4 * x + 1] = s[step * x + 1];
            d[4 * x + 2] = s[step * x + 2];
            // At 24 bits there is no fourth source byte; s[step * x + 3] would be the next pixel's
            // first.
            d[4 * x + 3] = alpha ? s[step * x + 3] : 255;
        }
    }
    return image;
}

}  // namespace velorin::imaging::codecs
