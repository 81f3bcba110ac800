// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/PixelRows.h"

#include <algorithm>

namespace velorin::screen {

// These loops treat a pixel as one 32-bit value with alpha in the top byte, which lies in memory
// as B, G, R, A on a little-endian machine. Strides are in bytes and may exceed the pixels of a
// row. No sizes are checked here, except that blending clips to the destination.
void copyRowsOpaque(const uint8_t* src, std::size_t srcBytesPerRow, uint8_t* dst, std::size_t dstBytesPerRow,
                    int width, int height) {
    for (int row = 0; row < height; ++row) {
        const auto* s = reinterpret_cast<const uint32_t*>(src + row * srcBytesPerRow);
        auto* d = reinterpret_cast<uint32_t*>(dst + row * dstBytesPerRow);
        for (int i = 0; i < width; ++i) d[i] = s[i] | 0xFF000000u;
    }
}

void cursorPixelsToBGRA(const unsigned long* src, uint32_t* dst, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) dst[i] = static_cast<uint32_t>(src[i] & 0xFFFFFFFFu);
}

void blendPremultiplied(const uint32_t* src, int width, int height, uint8_t* dst, std::size_t dstBytesPerRow,
                        int dstWidth, int dstHeight, int x, int y) {
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(dstWidth, x + width), y1 = std::min(dstHeight, y + height);
    for (int row = y0; row < y1; ++row) {
        // Clipping on the left or top skips source pixels too: x = -3 starts at source column 3.
        const uint32_t* s = src + static_cast<std::size_t>(row - y) * width + (x0 - x);
        uint8_t* d = dst + row * dstBytesPerRow + static_cast<std::size_t>(x0) * 4;
        for (int col = x0; col < x1; ++col, ++s, d += 4) {
            const uint32_t p = *s;
            const uint32_t a = p >> 24;
            const uint32_t keep = 255 - a;
            for (int ch = 0; ch < 3; ++ch) {
                const uint32_t sc = (p >> (8 * ch)) & 0xFF;
                // Adding 127 rounds the division to nearest. Source 128 with alpha 128 over 200
                // gives 128 + (200 * 127 + 127) / 255 = 228.
                d[ch] = static_cast<uint8_t>(std::min<uint32_t>(255, sc + (d[ch] * keep + 127) / 255));
            }
            d[3] = static_cast<uint8_t>(std::min<uint32_t>(255, a + (d[3] * keep + 127) / 255));
        }
    }
}

}  // namespace velorin::screen
