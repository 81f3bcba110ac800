// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/AlphaBlend.h"

#include <cstdint>

namespace velorin {

namespace {

// round(v / 255) for v in [0, 255 * 255], exact.
inline uint32_t divide255(uint32_t v) {
    // Adding 128, about half of 255, makes the shifts round instead of cut off: 382 (1.498 times
    // 255) gives 510, then 511 >> 8 = 1, while 383 (1.502 times 255) gives 511, then 512 >> 8 = 2.
    v += 128;
    return (v + (v >> 8)) >> 8;
}

// Plain loop over whole pixels; GCC turns it into vector code at -O3.
__attribute__((optimize("O3"))) void blendRow(const uint8_t* __restrict top, const uint8_t* bottom, uint8_t* destination,
                                              int width) {
    for (int i = 0; i < width; ++i) {
        const uint32_t a = top[4 * i + 3];
        const uint32_t rest = 255 - a;
        // All four bottom bytes are read before the first write, so destination may be the same
        // row as bottom. It must not overlap top, which is __restrict.
        const uint8_t b0 = bottom[4 * i + 0], b1 = bottom[4 * i + 1], b2 = bottom[4 * i + 2], b3 = bottom[4 * i + 3];
        destination[4 * i + 0] = static_cast<uint8_t>(divide255(top[4 * i + 0] * a + b0 * rest));
        destination[4 * i + 1] = static_cast<uint8_t>(divide255(top[4 * i + 1] * a + b1 * rest));
        destination[4 * i + 2] = static_cast<uint8_t>(divide255(top[4 * i + 2] * a + b2 * rest));
        // Alpha is blended as if top held 255 here, so an opaque bottom stays opaque: 255 * a +
        // 255 * (255 - a) is 255 * 255, which divides back to 255.
        destination[4 * i + 3] = static_cast<uint8_t>(divide255(255 * a + b3 * rest));
    }
}

}  // namespace

void alphaBlend(const imaging::Buffer& top, const imaging::Buffer& bottom, const imaging::Buffer& destination) {
    for (int y = 0; y < destination.height; ++y) blendRow(top.row(y), bottom.row(y), destination.row(y), destination.width);
}

}  // namespace velorin
