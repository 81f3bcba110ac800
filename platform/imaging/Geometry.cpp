// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Geometry.h"
#include "platform/imaging/CpuFeatures.h"
#include "platform/imaging/VectorClones.h"

#include <libyuv/planar_functions.h>
#include <libyuv/rotate_argb.h>
#include <libyuv/scale_argb.h>

#include "platform/imaging/Transpose.h"

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velorin::imaging {

namespace {
int stride(const Buffer& b) { return static_cast<int>(b.rowBytes); }

Error checkPair(const Buffer& src, const Buffer& dst) {
    if (!src.data || !dst.data) return Error::nullPointerArgument;
    if (!src.valid(4) || !dst.valid(4)) return Error::invalidRowBytes;
    return Error::none;
}
}  // namespace

namespace {

// Source position of each destination sample, pixel centres aligned: index
// of the left (upper) neighbour and the 8-bit weight of the right (lower) one.
void samplePositions(int from, int to, std::vector<int>& index, std::vector<int>& weight) {
    index.resize(to);
    weight.resize(to);
    for (int i = 0; i < to; ++i) {
        const long long p = ((2LL * i + 1) * from * 256) / (2LL * to) - 128;  // 8 fractional bits
        long long i0 = p < 0 ? 0 : p >> 8;
        int f = p < 0 ? 0 : static_cast<int>(p & 255);
        if (i0 >= from - 1) i0 = from - 1, f = 0;
        index[i] = static_cast<int>(i0);
        weight[i] = f;
    }
}

#if defined(__x86_64__)
// blendPixels four samples at a time, from the first on, for as long as each
// sample's right neighbour is the pixel after its left one: the two are then
// one 8-byte load, interleaved channel by channel and weighted in pairs, the
// same integer sums. Returns how many samples it did.
VELORIN_AVX2 int blendPixelsAvx2(uint32_t* __restrict out, const uint8_t* __restrict s, const int* __restrict left,
                                 const int* __restrict right, const int* __restrict fx, int width) {
    const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                                0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i evens = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2), odds = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 4 <= width && right[x + 3] == left[x + 3] + 4; x += 4) {
        long long pair[4];
        for (int i = 0; i < 4; ++i) std::memcpy(&pair[i], s + left[x + i], 8);
        // Samples x and x + 1 in the low lane, x + 2 and x + 3 in the high one.
        const __m256i v = _mm256_shuffle_epi8(_mm256_setr_epi64x(pair[0], pair[1], pair[2], pair[3]), interleave);
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fx + x));
        const __m256i weights =
            _mm256_castsi128_si256(_mm_or_si128(_mm_slli_epi32(f, 16), _mm_sub_epi32(_mm_set1_epi32(256), f)));
        const __m256i even = _mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero), _mm256_permutevar8x32_epi32(weights, evens));
        const __m256i odd = _mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero), _mm256_permutevar8x32_epi32(weights, odds));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_permute2x128_si256(even, odd, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x + 8), _mm256_permute2x128_si256(even, odd, 0x31));
    }
    return x;
}
#endif

// out[4 x + c] = s[left[x] + c] * (256 - f) + s[right[x] + c] * f, with
// f = fx[x]; 32-bit results (at most 255 * 256).
void blendPixels(uint32_t* __restrict out, const uint8_t* __restrict s, const int* __restrict left,
                 const int* __restrict right, const int* __restrict fx, int width) {
    int x = 0;
#if defined(__x86_64__)
    if (cpuHasAvx2()) x = blendPixelsAvx2(out, s, left, right, fx, width);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x < width; ++x) {
        int a, b;
        std::memcpy(&a, s + left[x], 4);
        std::memcpy(&b, s + right[x], 4);
        // a0 b0 a1 b1 ... as 16-bit lanes, times (256 - f, f) in pairs.
        const __m128i pairs = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)), zero);
        const __m128i weights = _mm_set1_epi32((fx[x] << 16) | (256 - fx[x]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_madd_epi16(pairs, weights));
    }
#endif
    for (; x < width; ++x) {
        const uint32_t f = static_cast<uint32_t>(fx[x]), g = 256 - f;
        for (int c = 0; c < 4; ++c) out[4 * x + c] = s[left[x] + c] * g + s[right[x] + c] * f;
    }
}

// out[i] = (a[i] * (256 - f) + b[i] * f + 32768) >> 16
VELORIN_VECTOR_CLONES
void blendRowsRounded(uint8_t* __restrict out, const uint32_t* __restrict a, const uint32_t* __restrict b, int n,
                      uint32_t f) {
    const uint32_t g = 256 - f;
    for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((a[i] * g + b[i] * f + 32768) >> 16);
}

// Each source row that an output row needs is resampled across once (and
// kept while the next output rows use it), then two of them blend into the
// output row. The sums are exact integers, so the order of the two passes
// does not change a byte.
Error bilinearPasses(const Buffer& src, const Buffer& dst, const std::vector<int>& x0, const std::vector<int>& fx,
                     const std::vector<int>& y0, const std::vector<int>& fy, int firstRow, int endRow) {
    std::vector<int> right(x0.size());
    for (std::size_t i = 0; i < x0.size(); ++i) right[i] = x0[i] + 4 < 4 * src.width ? x0[i] + 4 : x0[i];
    const std::size_t n = 4 * static_cast<std::size_t>(dst.width);
    std::vector<uint32_t> rows(2 * n);
    uint32_t* line[2] = {rows.data(), rows.data() + n};
    int held[2] = {-1, -1};
    auto resampled = [&](int sy) -> const uint32_t* {
        for (int k = 0; k < 2; ++k)
            if (held[k] == sy) return line[k];
        // Replace the line that is not the other neighbour of this output row.
        const int k = held[0] < held[1] ? 0 : 1;
        blendPixels(line[k], src.row(sy), x0.data(), right.data(), fx.data(), dst.width);
        held[k] = sy;
        return line[k];
    };
    for (int y = firstRow; y < endRow; ++y) {
        const int a = y0[y], b = a + 1 < src.height ? a + 1 : a;
        const uint32_t* upper = resampled(a);
        const uint32_t* lower = resampled(b);
        blendRowsRounded(dst.row(y), upper, lower, static_cast<int>(n), static_cast<uint32_t>(fy[y]));
    }
    return Error::none;
}

// Bilinear resampling in 8-bit fixed point; a flat colour stays exact.
Error bilinear(const Buffer& src, const Buffer& dst, int firstRow, int endRow) {
    std::vector<int> x0, fx, y0, fy;
    samplePositions(src.width, dst.width, x0, fx);
    samplePositions(src.height, dst.height, y0, fy);
    for (int& x : x0) x *= 4;
    return bilinearPasses(src, dst, x0, fx, y0, fy, firstRow, endRow);
}
}  // namespace

Error scale(const Buffer& src, const Buffer& dst) { return scaleRows(src, dst, 0, dst.height); }

Error scaleRows(const Buffer& src, const Buffer& dst, int firstRow, int endRow) {
    if (Error e = checkPair(src, dst); e != Error::none) return e;
    if (firstRow < 0 || endRow > dst.height || firstRow > endRow) return Error::invalidParameter;
    if (firstRow == endRow) return Error::none;
    // libyuv's box filter is exact for whole-number reductions; its fractional
    // filters lose up to two levels (opaque alpha 255 becomes 253), so every
    // other ratio takes our own bilinear loop. Each output row of the box
    // filter sums its own `ratio` source rows, so a band of rows is the box
    // filter of the matching source rows.
    if (src.width % dst.width == 0 && src.height % dst.height == 0) {
        const int ratio = src.height / dst.height;
        const int rows = endRow - firstRow;
        const int r = libyuv::ARGBScale(src.row(firstRow * ratio), stride(src), src.width, rows * ratio,
                                        dst.row(firstRow), stride(dst), dst.width, rows, libyuv::kFilterBox);
        return r == 0 ? Error::none : Error::memoryAllocation;
    }
    return bilinear(src, dst, firstRow, endRow);
}

Error rotate(const Buffer& src, const Buffer& dst, int degreesClockwise) {
    if (Error e = checkPair(src, dst); e != Error::none) return e;
    libyuv::RotationMode mode;
    switch (degreesClockwise) {
    case 0: mode = libyuv::kRotate0; break;
    case 90: mode = libyuv::kRotate90; break;
    case 180: mode = libyuv::kRotate180; break;
    case 270: mode = libyuv::kRotate270; break;
    default: return Error::invalidParameter;
    }
    const bool swapped = degreesClockwise == 90 || degreesClockwise == 270;
    const int w = swapped ? src.height : src.width;
    const int h = swapped ? src.width : src.height;
    if (dst.width != w || dst.height != h) return Error::bufferSizeMismatch;
    // Quarter turns in tiles: libyuv's column-wise walk is several times slower.
    const auto srcStride = static_cast<std::ptrdiff_t>(src.rowBytes), dstStride = static_cast<std::ptrdiff_t>(dst.rowBytes);
    if (degreesClockwise == 90) {  // dst (x, y) = src (y, H - 1 - x): read the source bottom-up
        detail::transpose32(src.row(src.height - 1), -srcStride, dst.data, dstStride, src.width, src.height);
        return Error::none;
    }
    if (degreesClockwise == 270) {  // dst (x, y) = src (W - 1 - y, x): write the destination bottom-up
        detail::transpose32(src.data, srcStride, dst.row(dst.height - 1), -dstStride, src.width, src.height);
        return Error::none;
    }
    return libyuv::ARGBRotate(src.data, stride(src), dst.data, stride(dst), src.width, src.height, mode) == 0
               ? Error::none
               : Error::invalidParameter;
}

Error reflectHorizontally(const Buffer& src, const Buffer& dst) {
    if (Error e = checkPair(src, dst); e != Error::none) return e;
    if (src.width != dst.width || src.height != dst.height) return Error::bufferSizeMismatch;
    libyuv::ARGBMirror(src.data, stride(src), dst.data, stride(dst), src.width, src.height);
    return Error::none;
}

Error reflectVertically(const Buffer& src, const Buffer& dst) {
    if (Error e = checkPair(src, dst); e != Error::none) return e;
    if (src.width != dst.width || src.height != dst.height) return Error::bufferSizeMismatch;
    const std::size_t n = static_cast<std::size_t>(src.width) * 4;
    for (int y = 0; y < src.height; ++y) std::memcpy(dst.row(src.height - 1 - y), src.row(y), n);
    return Error::none;
}

}  // namespace velorin::imaging
