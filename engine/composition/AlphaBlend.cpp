// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/composition/AlphaBlend.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/imaging/CpuFeatures.h"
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

#if defined(__x86_64__)
// Each of eight pixels' alpha in all four of its bytes.
VELORIN_AVX2_INLINE __m256i alphaInEveryByte(__m256i t) {
    return _mm256_shuffle_epi8(t, _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3,
                                                   7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15));
}

// Sixteen bytes of each side, widened to 16 bits: (t * a + b * (255 - a) +
// 128), rounded down by 255 as blendBytes does.
VELORIN_AVX2_INLINE __m256i blendWords(__m256i t, __m256i b, __m256i a) {
    const __m256i v = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(t, a), _mm256_mullo_epi16(b, _mm256_sub_epi16(_mm256_set1_epi16(255), a))),
        _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(v, _mm256_srli_epi16(v, 8)), 8);
}

// The pixels of blendRow below eight at a time, in one pass: each top pixel's
// alpha spread over its bytes and its own alpha byte taken as 255. Answers
// the pixels done.
VELORIN_AVX2 int blendEightsAvx2(const uint8_t* top, const uint8_t* bottom, uint8_t* destination, int width) {
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 4 * x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 4 * x));
        const __m256i a = alphaInEveryByte(t);
        const __m256i o = _mm256_or_si256(t, opaque);
        const __m256i low = blendWords(_mm256_unpacklo_epi8(o, zero), _mm256_unpacklo_epi8(b, zero),
                                       _mm256_unpacklo_epi8(a, zero));
        const __m256i high = blendWords(_mm256_unpackhi_epi8(o, zero), _mm256_unpackhi_epi8(b, zero),
                                        _mm256_unpackhi_epi8(a, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 4 * x), _mm256_packus_epi16(low, high));
    }
    return x;
}

// blendWords with a bottom of 0.
VELORIN_AVX2_INLINE __m256i overBlackWords(__m256i t, __m256i a) {
    const __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(t, a), _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(v, _mm256_srli_epi16(v, 8)), 8);
}

// Over black, eight pixels at a time, the alpha byte 255; eight opaque
// pixels are stored as they are. Answers the pixels done.
VELORIN_AVX2 int overBlackEightsAvx2(const uint8_t* top, uint8_t* destination, int width) {
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 4 * x));
        __m256i out = t;
        if (!_mm256_testc_si256(t, opaque)) {
            const __m256i a = alphaInEveryByte(t);
            const __m256i low = overBlackWords(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi8(a, zero));
            const __m256i high = overBlackWords(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi8(a, zero));
            out = _mm256_or_si256(_mm256_packus_epi16(low, high), opaque);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 4 * x), out);
    }
    return x;
}
#endif

// What overBlackEightsAvx2 does, one pixel at a time.
VELORIN_VECTOR_CLONES __attribute__((optimize("O3")))
void overBlackPixels(const uint8_t* top, uint8_t* destination, int width) {
    for (int x = 0; x < width; ++x) {
        const uint8_t* t = top + 4 * x;
        uint8_t* d = destination + 4 * x;
        const uint16_t a = t[3];
        for (int c = 0; c < 3; ++c) {
            uint16_t v = static_cast<uint16_t>(t[c] * a + 128);
            v = static_cast<uint16_t>(v + (v >> 8));
            d[c] = static_cast<uint8_t>(v >> 8);
        }
        d[3] = 255;
    }
}

void overBlackRow(const uint8_t* top, uint8_t* destination, int width) {
    int done = 0;
#if defined(__x86_64__)
    if (imaging::cpuHasAvx2()) done = overBlackEightsAvx2(top, destination, width);
#endif
    overBlackPixels(top + 4 * done, destination + 4 * done, width - done);
}

void blendRow(const uint8_t* top, const uint8_t* bottom, uint8_t* destination, int width) {
    uint32_t topPixels[kBlendChunk], opaque[kBlendChunk], alpha[kBlendChunk];
    int done = 0;
#if defined(__x86_64__)
    if (imaging::cpuHasAvx2()) done = blendEightsAvx2(top, bottom, destination, width);
#endif
    top += 4 * done, bottom += 4 * done, destination += 4 * done, width -= done;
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

void overOpaqueBlack(const imaging::Buffer& top, const imaging::Buffer& destination) {
    for (int y = 0; y < destination.height; ++y) overBlackRow(top.row(y), destination.row(y), destination.width);
}

}  // namespace velorin
