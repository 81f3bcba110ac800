// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Transpose.h"
#include "platform/imaging/CpuFeatures.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velorin::imaging::detail {

namespace {

// Swaps the rows and columns of a picture of 4-byte pixels, tile by tile, so that the source rows
// read and the destination rows written stay few enough to remain in cache. The entry point takes
// the AVX2 path if the CPU has it, and otherwise works with 4x4 SSE2 blocks or pixel by pixel. In
// the vector paths each tile is covered by whole blocks first, and the scalar loop fills the
// strips left over. Source and destination must not overlap, since pixels are written while others
// are still unread.
constexpr int kTile = 32;  // 32 x 32 pixels: 4 KiB of source and of destination

// The offset is computed in ptrdiff_t, so a negative stride walks back from base: with stride
// -400, pixel (3, 2) lies at base - 800 + 12.
inline const uint8_t* at(const uint8_t* base, std::ptrdiff_t stride, int x, int y) {
    return base + y * stride + std::ptrdiff_t{4} * x;
}
inline uint8_t* at(uint8_t* base, std::ptrdiff_t stride, int x, int y) {
    return base + y * stride + std::ptrdiff_t{4} * x;
}

// The bounds are source coordinates, with x1 and y1 excluded. An empty range copies nothing, so
// callers pass leftover strips without testing them.
void transposeScalar(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride, int x0,
                     int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) std::memcpy(at(dst, dstStride, y, x), at(src, srcStride, x, y), 4);
}

#if defined(__SSE2__)
// Four source rows of four pixels become four destination rows.
inline void transpose4x4(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride) {
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + srcStride));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * srcStride));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * srcStride));
    // With rows a, b, c and d, t0 is a0 b0 a1 b1 and t1 is c0 d0 c1 d1; joining their low halves
    // gives a0 b0 c0 d0, the first destination row.
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi64(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + dstStride), _mm_unpackhi_epi64(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * dstStride), _mm_unpacklo_epi64(t2, t3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * dstStride), _mm_unpackhi_epi64(t2, t3));
}
#endif

#if defined(__x86_64__)
// Eight source rows of eight pixels become eight destination rows.
VELORIN_AVX2 inline void transpose8x8(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst,
                                      std::ptrdiff_t dstStride) {
    __m256i r[8], t[8], u[8];
    for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * srcStride));
    // AVX2 unpacks work inside each 128-bit half, so t[0] holds columns 0 and 1 of two rows in its
    // low half and columns 4 and 5 in its high half.
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    // Now u[i] holds column i of rows 0-3 in its low half and column i + 4 in its high half; u[i +
    // 4] holds the same for rows 4-7.
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    // 0x20 joins the two low halves into destination row i, and 0x31 the two high halves into row
    // i + 4.
    for (int i = 0; i < 4; ++i) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * dstStride), _mm256_permute2x128_si256(u[i], u[i + 4], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + (i + 4) * dstStride),
                            _mm256_permute2x128_si256(u[i], u[i + 4], 0x31));
    }
}

VELORIN_AVX2 void transposeTilesAvx2(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst,
                                     std::ptrdiff_t dstStride, int width, int height) {
    for (int ty = 0; ty < height; ty += kTile) {
        const int yEnd = std::min(ty + kTile, height);
        for (int tx = 0; tx < width; tx += kTile) {
            const int xEnd = std::min(tx + kTile, width);
            // The block ends are rounded down relative to the tile: for width 45 the second tile
            // spans 32 to 45, and its blocks stop at 32 + 13 / 8 * 8 = 40.
            const int yBlock = ty + (yEnd - ty) / 8 * 8, xBlock = tx + (xEnd - tx) / 8 * 8;
            for (int y = ty; y < yBlock; y += 8)
                for (int x = tx; x < xBlock; x += 8)
                    transpose8x8(at(src, srcStride, x, y), srcStride, at(dst, dstStride, y, x), dstStride);
            // The right strip stops at yBlock and the bottom strip spans the full tile width, so
            // the corner is copied once.
            transposeScalar(src, srcStride, dst, dstStride, xBlock, ty, xEnd, yBlock);
            transposeScalar(src, srcStride, dst, dstStride, tx, yBlock, xEnd, yEnd);
        }
    }
}

#endif

}  // namespace

void transpose32(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride, int width,
                 int height) {
#if defined(__x86_64__)
    if (cpuHasAvx2()) return transposeTilesAvx2(src, srcStride, dst, dstStride, width, height);
#endif
    for (int ty = 0; ty < height; ty += kTile) {
        const int yEnd = std::min(ty + kTile, height);
        for (int tx = 0; tx < width; tx += kTile) {
            const int xEnd = std::min(tx + kTile, width);
#if defined(__SSE2__)
            // The same split as in the AVX2 path with blocks of four: a tile from 32 to 45 has
            // blocks up to 44 and one column left for the scalar loop.
            const int yQuad = ty + (yEnd - ty) / 4 * 4, xQuad = tx + (xEnd - tx) / 4 * 4;
            for (int y = ty; y < yQuad; y += 4)
                for (int x = tx; x < xQuad; x += 4)
                    transpose4x4(at(src, srcStride, x, y), srcStride, at(dst, dstStride, y, x), dstStride);
            transposeScalar(src, srcStride, dst, dstStride, xQuad, ty, xEnd, yQuad);
            transposeScalar(src, srcStride, dst, dstStride, tx, yQuad, xEnd, yEnd);
#else
            transposeScalar(src, srcStride, dst, dstStride, tx, ty, xEnd, yEnd);
#endif
        }
    }
}

}  // namespace velorin::imaging::detail
