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

// An axis's filter: for each output sample, the first source sample it
// takes, how many it takes and where their weights start in `weights`; the
// weights of one sample add up to `total` exactly.
void areaTaps(int from, int to, int total, BandScaler::Taps& taps) {
    taps.first.resize(to);
    taps.count.resize(to);
    taps.offset.resize(to);
    taps.weights.clear();
    taps.most = 0;
    // In units of 1 / to: output sample i covers [i from, (i + 1) from) and
    // source sample j covers [j to, (j + 1) to).
    for (int i = 0; i < to; ++i) {
        const long long begin = static_cast<long long>(i) * from, end = begin + from;
        const int first = static_cast<int>(begin / to), last = static_cast<int>((end - 1) / to);
        taps.first[i] = first;
        taps.count[i] = last - first + 1;
        taps.offset[i] = static_cast<int>(taps.weights.size());
        taps.most = std::max(taps.most, taps.count[i]);
        long long covered = 0;
        int given = 0;
        for (int j = first; j <= last; ++j) {
            covered += std::min(end, static_cast<long long>(j + 1) * to) - std::max(begin, static_cast<long long>(j) * to);
            // Rounded running sums: the weights add up to `total`.
            const int upTo = static_cast<int>((covered * total + from / 2) / from);
            taps.weights.push_back(upTo - given);
            given = upTo;
        }
    }
}

// The bilinear filter in the same form: the two neighbours of each sample,
// with pixel centres aligned (one when the right one has no weight).
void bilinearTaps(int from, int to, int total, BandScaler::Taps& taps) {
    std::vector<int> index, weight;
    samplePositions(from, to, index, weight);
    taps.first = index;
    taps.count.resize(to);
    taps.offset.resize(to);
    taps.weights.clear();
    taps.most = 0;
    for (int i = 0; i < to; ++i) {
        taps.offset[i] = static_cast<int>(taps.weights.size());
        const int right = weight[i] * total / 256;
        taps.weights.push_back(total - right);
        if (right > 0) taps.weights.push_back(right);
        taps.count[i] = right > 0 ? 2 : 1;
        taps.most = std::max(taps.most, taps.count[i]);
    }
}

constexpr int kTotal = 1 << 14;  // the weights of one sample on each axis

// acc[i] (+)= a[i] * wa + b[i] * wb: at most 255 * kTotal over a sample's rows.
VELORIN_VECTOR_CLONES
void weighRows(uint32_t* __restrict acc, const uint8_t* __restrict a, const uint8_t* __restrict b, uint32_t wa,
               uint32_t wb, int n, bool first) {
    if (first)
        for (int i = 0; i < n; ++i) acc[i] = a[i] * wa + b[i] * wb;
    else
        for (int i = 0; i < n; ++i) acc[i] += a[i] * wa + b[i] * wb;
}

VELORIN_VECTOR_CLONES
void weighRow(uint32_t* __restrict acc, const uint8_t* __restrict a, uint32_t wa, int n, bool first) {
    if (first)
        for (int i = 0; i < n; ++i) acc[i] = a[i] * wa;
    else
        for (int i = 0; i < n; ++i) acc[i] += a[i] * wa;
}

#if defined(__x86_64__)
// weighRows sixteen bytes at a time, the pairs a[i], b[i] weighed together;
// with `narrowed`, the row's last pair, whose sums go there brought to 15
// bits (as narrowSums does) instead of into acc.
VELORIN_AVX2 void weighRowsAvx2(uint32_t* __restrict acc, int16_t* __restrict narrowed, const uint8_t* __restrict a,
                                const uint8_t* __restrict b, uint32_t wa, uint32_t wb, int n, bool first) {
    const __m256i weights = _mm256_set1_epi32(static_cast<int>(wa | (wb << 16)));
    const __m256i round = _mm256_set1_epi32(64);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i va = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
        const __m256i vb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        // Sums 0-3 and 8-11, then 4-7 and 12-15, put back in order.
        const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi16(va, vb), weights);
        const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi16(va, vb), weights);
        __m256i s0 = _mm256_permute2x128_si256(low, high, 0x20), s1 = _mm256_permute2x128_si256(low, high, 0x31);
        if (!first) {
            s0 = _mm256_add_epi32(s0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + i)));
            s1 = _mm256_add_epi32(s1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + i + 8)));
        }
        if (narrowed) {
            const __m256i n0 = _mm256_srli_epi32(_mm256_add_epi32(s0, round), 7);
            const __m256i n1 = _mm256_srli_epi32(_mm256_add_epi32(s1, round), 7);
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(n0, n1), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(narrowed + i), packed);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + i), s0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + i + 8), s1);
        }
    }
    for (; i < n; ++i) {
        const uint32_t sum = a[i] * wa + b[i] * wb + (first ? 0 : acc[i]);
        if (narrowed)
            narrowed[i] = static_cast<int16_t>((sum + 64) >> 7);
        else
            acc[i] = sum;
    }
}
#endif

// The column sums brought to 15 bits: at most 255 * 128 (exact for a flat colour).
VELORIN_VECTOR_CLONES
void narrowSums(int16_t* __restrict out, const uint32_t* __restrict acc, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>((acc[i] + 64) >> 7);
}

// The filter across laid out for the kernels below: every output pixel
// takes the same even number of neighbouring sums (the first moved back at
// the right edge, the extra ones weighing nothing), their weights in pairs
// as 32-bit words (the left one low), each word four times over, one for
// each channel.
void layOutAcross(const BandScaler::Taps& taps, int srcWidth, BandScaler::Across& across) {
    const int width = static_cast<int>(taps.first.size());
    across.pairs = (taps.most + 1) / 2;
    const int span = 2 * across.pairs;
    across.first.resize(static_cast<std::size_t>(width));
    across.words.assign(static_cast<std::size_t>(width) * across.pairs * 4, 0);
    across.fits = span <= srcWidth;
    if (!across.fits) return;  // a picture narrower than the span: the plain loop
    std::vector<int> weights(static_cast<std::size_t>(span));
    for (int x = 0; x < width; ++x) {
        const int first = std::min(taps.first[x], srcWidth - span), shift = taps.first[x] - first;
        std::fill(weights.begin(), weights.end(), 0);
        for (int k = 0; k < taps.count[x]; ++k) weights[std::size_t(shift + k)] = taps.weights[std::size_t(taps.offset[x] + k)];
        across.first[std::size_t(x)] = first;
        int32_t* words = across.words.data() + std::size_t(x) * across.pairs * 4;
        for (int j = 0; j < across.pairs; ++j) {
            const auto word = static_cast<int32_t>(static_cast<uint32_t>(weights[std::size_t(2 * j)]) |
                                                   (static_cast<uint32_t>(weights[std::size_t(2 * j + 1)]) << 16));
            for (int c = 0; c < 4; ++c) words[4 * j + c] = word;
        }
    }
}

#if defined(__x86_64__)
// weighAcross two output pixels at a time, one in each half: the same sums.
// Returns how many pixels it did.
VELORIN_AVX2 int weighAcrossAvx2(uint8_t* __restrict out, const int16_t* __restrict sums,
                                 const BandScaler::Across& across, int width) {
    const int pairs = across.pairs;
    const int32_t* words = across.words.data();
    const __m256i half = _mm256_set1_epi32(1 << 20);
    int x = 0;
    for (; x + 2 <= width; x += 2) {
        const int16_t* p0 = sums + 4 * static_cast<std::ptrdiff_t>(across.first[std::size_t(x)]);
        const int16_t* p1 = sums + 4 * static_cast<std::ptrdiff_t>(across.first[std::size_t(x + 1)]);
        const int32_t* w0 = words + std::size_t(x) * pairs * 4;
        const int32_t* w1 = w0 + pairs * 4;
        __m256i acc = _mm256_setzero_si256();
        for (int j = 0; j < pairs; ++j) {
            const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p1 + 8 * j),
                                                  reinterpret_cast<const __m128i*>(p0 + 8 * j));
            const __m256i channels = _mm256_unpacklo_epi16(v, _mm256_srli_si256(v, 8));
            const __m256i w = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(w1 + 4 * j),
                                                  reinterpret_cast<const __m128i*>(w0 + 4 * j));
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(channels, w));
        }
        acc = _mm256_srli_epi32(_mm256_add_epi32(acc, half), 21);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(acc, acc), acc);
        const int a = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
        const int b = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
        std::memcpy(out + 4 * x, &a, 4);
        std::memcpy(out + 4 * x + 4, &b, 4);
    }
    return x;
}
#endif

// Each output pixel from its run of column sums across: at most 255 * 128 *
// kTotal, back to 8 bits.
void weighAcross(uint8_t* __restrict out, const int16_t* __restrict sums, const BandScaler::Taps& taps,
                 const BandScaler::Across& across, int width) {
    int x = 0;
    if (across.fits) {
#if defined(__x86_64__)
        if (cpuHasAvx2()) x = weighAcrossAvx2(out, sums, across, width);
#endif
#if defined(__SSE2__)
        const int pairs = across.pairs;
        for (; x < width; ++x) {
            const int16_t* p = sums + 4 * static_cast<std::ptrdiff_t>(across.first[std::size_t(x)]);
            const int32_t* w = across.words.data() + std::size_t(x) * pairs * 4;
            __m128i acc = _mm_setzero_si128();
            for (int j = 0; j < pairs; ++j) {
                // Two pixels, channel by channel: a0 b0 a1 b1 a2 b2 a3 b3.
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * j));
                const __m128i channels = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
                acc = _mm_add_epi32(acc, _mm_madd_epi16(channels, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 4 * j))));
            }
            acc = _mm_srli_epi32(_mm_add_epi32(acc, _mm_set1_epi32(1 << 20)), 21);
            const int pixel = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(acc, acc), acc));
            std::memcpy(out + 4 * x, &pixel, 4);
        }
#endif
    }
    for (; x < width; ++x) {
        const int16_t* p = sums + 4 * static_cast<std::ptrdiff_t>(taps.first[std::size_t(x)]);
        const int* w = taps.weights.data() + taps.offset[std::size_t(x)];
        uint32_t acc[4] = {};
        for (int k = 0; k < taps.count[std::size_t(x)]; ++k)
            for (int c = 0; c < 4; ++c) acc[c] += static_cast<uint32_t>(p[4 * k + c]) * static_cast<uint32_t>(w[k]);
        for (int c = 0; c < 4; ++c) out[4 * x + c] = static_cast<uint8_t>((acc[c] + (1u << 20)) >> 21);
    }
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
    // libyuv's box filter averages whole 2 x 2 boxes exactly (and copies at
    // the same size), but takes only some of the pixels of larger boxes, and
    // its fractional filters lose up to two levels (opaque alpha 255 becomes
    // 253): a reduction by two or more on either axis averages areas with
    // our own filter, and the rest is bilinear.
    const bool same = srcWidth == dst.width && srcHeight == dst.height;
    box_ = same || (srcWidth == 2 * dst.width && srcHeight == 2 * dst.height);
    area_ = !box_ && (srcWidth > dst.width || srcHeight > dst.height);
    if (box_) {
        ratio_ = srcHeight / dst.height;
        boxRowsHeld_ = 0;
    } else if (area_) {
        // The filters are made again only for other sizes: a stream of
        // pictures of one size reuses them.
        const int sizes[4] = {srcWidth, srcHeight, dst.width, dst.height};
        if (!std::equal(sizes, sizes + 4, areaSizes_)) {
            (srcWidth > dst.width ? areaTaps : bilinearTaps)(srcWidth, dst.width, kTotal, across_);
            (srcHeight > dst.height ? areaTaps : bilinearTaps)(srcHeight, dst.height, kTotal, down_);
            layOutAcross(across_, srcWidth, acrossLaid_);
            std::copy(sizes, sizes + 4, areaSizes_);
        }
        sums_.resize(4 * static_cast<std::size_t>(srcWidth));
        narrowed_.resize(sums_.size());
        keptRow_.assign(static_cast<std::size_t>(down_.most), -1);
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
    if (box_) return feedBox(rows, firstRow);
    return area_ ? feedArea(rows, firstRow) : feedBilinear(rows, firstRow);
}

// Each output row weighs its source rows column by column (exact integer
// sums), then the column sums across into its pixels. The rows of a band
// that an output row still waits for are copied, to be taken with the next
// band's.
Error BandScaler::feedArea(const Buffer& rows, int firstRow) {
    const int endSource = firstRow + rows.height;
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(srcWidth_);
    const int kept = down_.most;
    const int n4 = 4 * srcWidth_;
    const auto rowAt = [&](int sy) -> const uint8_t* {
        if (sy >= firstRow) return rows.row(sy - firstRow);
        const int slot = sy % kept;
        return keptRow_[std::size_t(slot)] == sy ? keptRows_.data() + std::size_t(slot) * rowBytes : nullptr;
    };
    for (; nextRow_ < endRow_; ++nextRow_) {
        const int first = down_.first[std::size_t(nextRow_)], count = down_.count[std::size_t(nextRow_)];
        if (first + count > endSource) {
            // Room for kept rows is made only here, so that a whole picture
            // fed as one band allocates nothing.
            keptRows_.resize(std::size_t(kept) * rowBytes);
            for (int sy = std::max(first, firstRow); sy < endSource; ++sy) {
                const int slot = sy % kept;
                if (keptRow_[std::size_t(slot)] == sy) continue;
                std::memcpy(keptRows_.data() + std::size_t(slot) * rowBytes, rows.row(sy - firstRow), rowBytes);
                keptRow_[std::size_t(slot)] = sy;
            }
            return Error::none;
        }
        const int* w = down_.weights.data() + down_.offset[std::size_t(nextRow_)];
#if defined(__x86_64__)
        if (cpuHasAvx2()) {
            // A lone last row is weighed as a pair with itself, the second weighing nothing.
            for (int k = 0; k < count; k += 2) {
                const uint8_t* a = rowAt(first + k);
                const uint8_t* b = k + 1 < count ? rowAt(first + k + 1) : a;
                if (!a || !b) return Error::invalidParameter;
                weighRowsAvx2(sums_.data(), k + 2 >= count ? narrowed_.data() : nullptr, a, b, uint32_t(w[k]),
                              k + 1 < count ? uint32_t(w[k + 1]) : 0u, n4, k == 0);
            }
            weighAcross(dst_.row(nextRow_), narrowed_.data(), across_, acrossLaid_, dst_.width);
            continue;
        }
#endif
        int k = 0;
        for (; k + 1 < count; k += 2) {
            const uint8_t *a = rowAt(first + k), *b = rowAt(first + k + 1);
            if (!a || !b) return Error::invalidParameter;
            weighRows(sums_.data(), a, b, uint32_t(w[k]), uint32_t(w[k + 1]), n4, k == 0);
        }
        if (k < count) {
            const uint8_t* a = rowAt(first + k);
            if (!a) return Error::invalidParameter;
            weighRow(sums_.data(), a, uint32_t(w[k]), n4, k == 0);
        }
        narrowSums(narrowed_.data(), sums_.data(), n4);
        weighAcross(dst_.row(nextRow_), narrowed_.data(), across_, acrossLaid_, dst_.width);
    }
    return Error::none;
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
