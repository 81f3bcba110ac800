// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/BandScaler.h"
#include "platform/imaging/CpuFeatures.h"
#include "platform/imaging/VectorClones.h"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velorin::imaging {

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

}  // namespace

Error BandScaler::start(int srcWidth, int srcHeight, const Buffer& dst, int firstRow, int endRow) {
    started_ = false;
    if (endRow < 0) endRow = dst.height;
    if (srcWidth < 1 || srcHeight < 1) return Error::invalidParameter;
    if (!dst.data) return Error::nullPointerArgument;
    if (!dst.valid(4)) return Error::invalidRowBytes;
    if (firstRow < 0 || endRow > dst.height || firstRow > endRow) return Error::invalidParameter;
    dst_ = dst;
    srcWidth_ = srcWidth;
    srcHeight_ = srcHeight;
    nextRow_ = firstRow;
    endRow_ = endRow;
    nextSource_ = 0;
    // libyuv's box filter is exact for whole-number reductions; its fractional
    // filters lose up to two levels (opaque alpha 255 becomes 253), so every
    // other ratio takes our own bilinear loop.
    box_ = srcWidth % dst.width == 0 && srcHeight % dst.height == 0;
    if (box_) {
        ratio_ = srcHeight / dst.height;
        boxRowsHeld_ = 0;
    } else {
        samplePositions(srcWidth, dst.width, x0_, fx_);
        samplePositions(srcHeight, dst.height, y0_, fy_);
        right_.resize(x0_.size());
        for (std::size_t i = 0; i < x0_.size(); ++i) {
            x0_[i] *= 4;
            right_[i] = x0_[i] + 4 < 4 * srcWidth ? x0_[i] + 4 : x0_[i];
        }
        lines_.resize(2 * 4 * static_cast<std::size_t>(dst.width));
        held_[0] = held_[1] = -1;
    }
    started_ = true;
    return Error::none;
}

Error BandScaler::feed(const Buffer& rows, int firstRow) {
    if (!started_) return Error::invalidParameter;
    if (!rows.data) return Error::nullPointerArgument;
    if (!rows.valid(4)) return Error::invalidRowBytes;
    if (rows.width != srcWidth_ || firstRow != nextSource_ || rows.height > srcHeight_ - firstRow)
        return Error::invalidParameter;
    nextSource_ = firstRow + rows.height;
    return box_ ? feedBox(rows, firstRow) : feedBilinear(rows, firstRow);
}

// Each output row of the box filter sums its own `ratio_` source rows: the
// whole boxes of a band are scaled straight from it, and a box that the band
// ends inside is finished from a copy of its rows.
Error BandScaler::feedBox(const Buffer& rows, int firstRow) {
    const int endSource = firstRow + rows.height;
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(srcWidth_);
    const auto scaleInto = [&](const uint8_t* from, int stride, int outputRows) {
        return libyuv::ARGBScale(from, stride, srcWidth_, outputRows * ratio_, dst_.row(nextRow_),
                                 static_cast<int>(dst_.rowBytes), dst_.width, outputRows, libyuv::kFilterBox) == 0;
    };
    while (nextRow_ < endRow_) {
        const int boxStart = nextRow_ * ratio_;
        if (boxRowsHeld_ > 0) {
            const int take = std::min(ratio_ - boxRowsHeld_, endSource - firstRow);
            for (int i = 0; i < take; ++i)
                std::memcpy(boxRows_.data() + (boxRowsHeld_ + i) * rowBytes, rows.row(i), rowBytes);
            boxRowsHeld_ += take;
            if (boxRowsHeld_ < ratio_) return Error::none;
            if (!scaleInto(boxRows_.data(), static_cast<int>(rowBytes), 1)) return Error::memoryAllocation;
            boxRowsHeld_ = 0;
            ++nextRow_;
            continue;
        }
        if (boxStart >= endSource) return Error::none;  // later bands
        const int whole = std::min(endRow_ - nextRow_, (endSource - boxStart) / ratio_);
        if (whole > 0) {
            if (!scaleInto(rows.row(boxStart - firstRow), static_cast<int>(rows.rowBytes), whole))
                return Error::memoryAllocation;
            nextRow_ += whole;
            continue;
        }
        // The band ends inside this box: keep its rows for the next band
        // (room for them is made only here, so that a whole picture fed as
        // one band allocates nothing).
        boxRows_.resize(static_cast<std::size_t>(ratio_) * rowBytes);
        boxRowsHeld_ = endSource - boxStart;
        for (int i = 0; i < boxRowsHeld_; ++i)
            std::memcpy(boxRows_.data() + i * rowBytes, rows.row(boxStart - firstRow + i), rowBytes);
        return Error::none;
    }
    return Error::none;
}

const uint32_t* BandScaler::resampled(int sy, const Buffer& rows, int firstRow) {
    const std::size_t n = 4 * static_cast<std::size_t>(dst_.width);
    for (int k = 0; k < 2; ++k)
        if (held_[k] == sy) return lines_.data() + k * n;
    if (sy < firstRow || sy >= firstRow + rows.height) return nullptr;
    // Rows come in order: the line replaced is the earlier one, which no
    // output row from here on needs.
    const int k = held_[0] < held_[1] ? 0 : 1;
    blendPixels(lines_.data() + k * n, rows.row(sy - firstRow), x0_.data(), right_.data(), fx_.data(), dst_.width);
    held_[k] = sy;
    return lines_.data() + k * n;
}

// Each source row that an output row needs is resampled across once (and
// kept while the next output rows use it, also into the next band), then two
// of them blend into the output row. The sums are exact integers, so the
// order of the two passes does not change a byte.
Error BandScaler::feedBilinear(const Buffer& rows, int firstRow) {
    const int endSource = firstRow + rows.height;
    const int n = 4 * dst_.width;
    for (; nextRow_ < endRow_; ++nextRow_) {
        const int a = y0_[nextRow_], b = a + 1 < srcHeight_ ? a + 1 : a;
        if (b >= endSource) {
            // The lower neighbour comes with a later band; the upper one is
            // kept from this band if it lies in it.
            if (a >= firstRow && a < endSource) resampled(a, rows, firstRow);
            return Error::none;
        }
        const uint32_t* upper = resampled(a, rows, firstRow);
        const uint32_t* lower = resampled(b, rows, firstRow);
        if (!upper || !lower) return Error::invalidParameter;
        blendRowsRounded(dst_.row(nextRow_), upper, lower, n, static_cast<uint32_t>(fy_[nextRow_]));
    }
    return Error::none;
}

}  // namespace velorin::imaging
