// SPDX-License-Identifier: GPL-3.0-or-later
// 4:2:0 to RGB rows with AVX2, 32 pixels a step.
//
// The chroma terms of a stretch of the row pair are worked out once, into a
// small buffer on the stack, and then each row is written whole, one after
// the other: one stream of stores at a time is faster from memory than both
// rows at once. The 16 chroma samples of a step are widened to 16-bit lanes
// in order, and each term is one _mm256_mulhrs_epi16: exactly the rounded
// high product of the plain loops. Luma is unpacked above zero, which gives
// Y << 8 for _mm256_mulhi_epu16 and puts pixels 0-7 and 16-23 in one
// register and 8-15 and 24-31 in the other: the lanes of each chroma sample
// doubled by unpacking it with itself. Packing the two back to bytes
// restores pixel order. No sum leaves 16 bits, so the bytes equal the plain
// loops'.
#include "platform/imaging/CpuFeatures.h"
#include "platform/imaging/RgbRows.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

namespace velorin::imaging::yuv {

namespace {

struct RgbWeights {
    __m256i y, rv, gu, gv, bu;
    __m256i grey, rbBias, gBias;
};

VELORIN_AVX2_INLINE __m256i words(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }

VELORIN_AVX2 RgbWeights weights(const RgbCoefficients& c) {
    const int black = lumaBlack(c);
    return {words(c.y), words(c.rv), words(c.gu), words(c.gv), words(c.bu), words(128), words(16 - black),
            words(black - 16)};
}

// The terms of 16 chroma samples, each doubled: `lo` for pixels 0-7 and
// 16-23 of the step, `hi` for 8-15 and 24-31.
struct Terms {
    __m256i rLo, gLo, bLo, rHi, gHi, bHi;
};

VELORIN_AVX2_INLINE Terms chromaTermsAvx2(__m256i cb, __m256i cr, const RgbWeights& w) {
    const __m256i u = _mm256_slli_epi16(_mm256_sub_epi16(cb, w.grey), 7);
    const __m256i v = _mm256_slli_epi16(_mm256_sub_epi16(cr, w.grey), 7);
    const __m256i r = _mm256_add_epi16(_mm256_mulhrs_epi16(v, w.rv), w.rbBias);
    const __m256i g = _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhrs_epi16(u, w.gu), _mm256_mulhrs_epi16(v, w.gv)),
                                       w.gBias);
    const __m256i b = _mm256_add_epi16(_mm256_mulhrs_epi16(u, w.bu), w.rbBias);
    return {_mm256_unpacklo_epi16(r, r), _mm256_unpacklo_epi16(g, g), _mm256_unpacklo_epi16(b, b),
            _mm256_unpackhi_epi16(r, r), _mm256_unpackhi_epi16(g, g), _mm256_unpackhi_epi16(b, b)};
}

// Channel bytes in pixel order from the luma terms and the doubled chroma
// terms of the two halves.
VELORIN_AVX2_INLINE __m256i channel(__m256i lLo, __m256i lHi, __m256i tLo, __m256i tHi, bool subtract) {
    const __m256i lo = subtract ? _mm256_sub_epi16(lLo, tLo) : _mm256_add_epi16(lLo, tLo);
    const __m256i hi = subtract ? _mm256_sub_epi16(lHi, tHi) : _mm256_add_epi16(lHi, tHi);
    return _mm256_packus_epi16(_mm256_srai_epi16(lo, 5), _mm256_srai_epi16(hi, 5));
}

// 32 pixels of four channels (bytes in pixel order) into memory.
VELORIN_AVX2_INLINE void store32(uint8_t* out, __m256i first, __m256i g, __m256i third) {
    const __m256i alpha = _mm256_set1_epi8(static_cast<char>(0xFF));
    const __m256i fgLo = _mm256_unpacklo_epi8(first, g), fgHi = _mm256_unpackhi_epi8(first, g);
    const __m256i taLo = _mm256_unpacklo_epi8(third, alpha), taHi = _mm256_unpackhi_epi8(third, alpha);
    const __m256i p0 = _mm256_unpacklo_epi16(fgLo, taLo);  // pixels 0-3 | 16-19
    const __m256i p1 = _mm256_unpackhi_epi16(fgLo, taLo);  // 4-7 | 20-23
    const __m256i p2 = _mm256_unpacklo_epi16(fgHi, taHi);  // 8-11 | 24-27
    const __m256i p3 = _mm256_unpackhi_epi16(fgHi, taHi);  // 12-15 | 28-31
    auto* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
}

// One row of `blocks` steps with their chroma terms.
template <bool RedFirst>
VELORIN_AVX2 void row(const uint8_t* y, uint8_t* out, const Terms* terms, int blocks, const RgbWeights& w) {
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < blocks; ++i) {
        const Terms& t = terms[i];
        const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 32 * i));
        const __m256i lLo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, luma), w.y);
        const __m256i lHi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, luma), w.y);
        const __m256i r = channel(lLo, lHi, t.rLo, t.rHi, false);
        const __m256i g = channel(lLo, lHi, t.gLo, t.gHi, true);
        const __m256i b = channel(lLo, lHi, t.bLo, t.bHi, false);
        if constexpr (RedFirst)
            store32(out + 128 * i, r, g, b);
        else
            store32(out + 128 * i, b, g, r);
    }
}

// Steps of chroma terms worked out at a time: 2048 pixels, 12 KiB of terms.
constexpr int kStretch = 64;

template <bool RedFirst, bool Interleaved>
VELORIN_AVX2 void rows32(const RgbRows& r, const RgbWeights& w, int blocks) {
    Terms terms[kStretch];
    for (int first = 0; first < blocks; first += kStretch) {
        const int n = std::min(kStretch, blocks - first);
        for (int i = 0; i < n; ++i) {
            const int step = first + i;
            __m256i cb, cr;
            if constexpr (Interleaved) {
                const __m256i uv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.u + 32 * step));
                cb = _mm256_and_si256(uv, _mm256_set1_epi16(0x00FF));
                cr = _mm256_srli_epi16(uv, 8);
            } else {
                cb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r.u + 16 * step)));
                cr = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r.v + 16 * step)));
            }
            terms[i] = chromaTermsAvx2(cb, cr, w);
        }
        row<RedFirst>(r.yTop + 32 * first, r.top + 128 * first, terms, n, w);
        if (r.yBottom) row<RedFirst>(r.yBottom + 32 * first, r.bottom + 128 * first, terms, n, w);
    }
}

}  // namespace

VELORIN_AVX2 void rgbRowsAvx2(const RgbRows& r, const RgbCoefficients& c) {
    const int blocks = r.width / 32;
    const RgbWeights w = weights(c);
    if (r.redFirst)
        r.step == 2 ? rows32<true, true>(r, w, blocks) : rows32<true, false>(r, w, blocks);
    else
        r.step == 2 ? rows32<false, true>(r, w, blocks) : rows32<false, false>(r, w, blocks);
    const int done = 32 * blocks;
    if (done == r.width) return;
    RgbRows rest = r;
    rest.yTop += done;
    if (rest.yBottom) rest.yBottom += done;
    rest.u += done / 2 * r.step;
    rest.v += done / 2 * r.step;
    rest.top += 4 * done;
    if (rest.bottom) rest.bottom += 4 * done;
    rest.width -= done;
    rgbRowsPlain(rest, c);
}

}  // namespace velorin::imaging::yuv

#endif
