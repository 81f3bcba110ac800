// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/composition/AlphaBlend.h"

#include <cstdint>
#include <cstring>

#include "platform/imaging/VectorClones.h"

namespace velorin {

namespace {

// Pixels per pass: the widened rows stay in the first-level cache.
constexpr int kBlendChunk = 256;

// Each top pixel with its alpha byte set to 255 (what the alpha channel
// blends towards), and its alpha copied into all four bytes.
VELORIN_VECTOR_CLONES __attribute__((optimize("O3")))
void spreadAlpha(const uint32_t* __restrict top, uint32_t* __restrict opaque, uint32_t* __restrict alpha, int count) {
    for (int i = 0; i < count; ++i) {
        opaque[i] = top[i] | 0xFF000000u;
        alpha[i] = (top[i] >> 24) * 0x01010101u;
    }
}

// One byte at a time, in 16 bits: t * a + b * (255 - a) is at most
// 255 * 255, and round(v / 255) = (v + 128 + ((v + 128) >> 8)) >> 8 stays
// below 65536, so every lane of the vector code keeps the exact value.
VELORIN_VECTOR_CLONES __attribute__((optimize("O3")))
void blendBytes(const uint8_t* __restrict top, const uint8_t* __restrict alpha, const uint8_t* bottom,
                uint8_t* destination, int count) {
    for (int i = 0; i < count; ++i) {
        const uint16_t a = alpha[i];
        uint16_t v = static_cast<uint16_t>(top[i] * a + bottom[i] * (255 - a) + 128);
        v = static_cast<uint16_t>(v + (v >> 8));
        destination[i] = static_cast<uint8_t>(v >> 8);
    }
}

void blendRow(const uint8_t* top, const uint8_t* bottom, uint8_t* destination, int width) {
    uint32_t topPixels[kBlendChunk], opaque[kBlendChunk], alpha[kBlendChunk];
    for (int x = 0; x < width; x += kBlendChunk) {
        const int n = width - x < kBlendChunk ? width - x : kBlendChunk;
        std::memcpy(topPixels, top + 4 * x, 4 * static_cast<std::size_t>(n));
        spreadAlpha(topPixels, opaque, alpha, n);
        blendBytes(reinterpret_cast<const uint8_t*>(opaque), reinterpret_cast<const uint8_t*>(alpha), bottom + 4 * x,
                   destination + 4 * x, 4 * n);
    }
}

}  // namespace

void alphaBlend(const imaging::Buffer& top, const imaging::Buffer& bottom, const imaging::Buffer& destination) {
    for (int y = 0; y < destination.height; ++y) blendRow(top.row(y), bottom.row(y), destination.row(y), destination.width);
}

}  // namespace velorin
