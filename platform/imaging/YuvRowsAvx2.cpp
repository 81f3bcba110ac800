// SPDX-License-Identifier: GPL-3.0-or-later
// RGB to 4:2:0 rows with AVX2, 32 pixels of two rows a step.
//
// Luma: the bytes are flipped to signed (p - 128) so one unsigned-by-signed
// multiply-add takes all three weights (the largest, 183, does not fit a
// signed byte); the 128 * sum of weights comes back in the bias. No pair of
// products reaches 2^15, so nothing saturates.
// Chroma: the even and odd bytes of each pixel are split into 16-bit lanes,
// the two rows added, and the weights applied per column in 32 bits; the two
// columns of a block are then added. Every step is exact, so the bytes equal
// the plain loops'.
#include "platform/imaging/CpuFeatures.h"
#include "platform/imaging/YuvRows.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace velorin::imaging::yuv {

namespace {

struct YuvWeights {
    __m256i luma;      // bytes: the weight of each byte of a pixel
    __m256i lumaBias;  // dwords
    __m256i uEven, uOdd, vEven, vOdd;  // words: weights of bytes 0, 2 and of bytes 1, 3
    __m256i chromaOffset;
};

VELORIN_AVX2 inline __m256i pixelWords(int first, int second) {
    return _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(second) << 16) |
                                              (static_cast<uint32_t>(first) & 0xFFFF)));
}

VELORIN_AVX2 YuvWeights weights(const Coefficients& c, bool redFirst) {
    const int w0 = redFirst ? c.yr : c.yb, w2 = redFirst ? c.yb : c.yr;
    YuvWeights w;
    w.luma = _mm256_set1_epi32(w0 | (c.yg << 8) | (w2 << 16));
    w.lumaBias = _mm256_set1_epi32(c.yOffset + 128 * (c.yr + c.yg + c.yb));
    w.uEven = redFirst ? pixelWords(c.ur, c.ub) : pixelWords(c.ub, c.ur);
    w.vEven = redFirst ? pixelWords(c.vr, c.vb) : pixelWords(c.vb, c.vr);
    w.uOdd = pixelWords(c.ug, 0);
    w.vOdd = pixelWords(c.vg, 0);
    w.chromaOffset = _mm256_set1_epi32(kChromaOffset);
    return w;
}

// Eight pixels to eight luma values, one per dword.
VELORIN_AVX2 inline __m256i luma8(__m256i px, const YuvWeights& w) {
    const __m256i flipped = _mm256_xor_si256(px, _mm256_set1_epi8(static_cast<char>(0x80)));
    const __m256i pairs = _mm256_maddubs_epi16(w.luma, flipped);
    const __m256i sum = _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, w.lumaBias), 8);
}

// Dwords in the order of the 32 bytes of four registers packed lane by lane
// back into memory order.
VELORIN_AVX2 inline __m256i inOrder(__m256i packed) {
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

VELORIN_AVX2 inline void luma32(const uint8_t* s, uint8_t* y, const YuvWeights& w) {
    const auto* p = reinterpret_cast<const __m256i*>(s);
    const __m256i a = _mm256_packus_epi32(luma8(_mm256_loadu_si256(p), w), luma8(_mm256_loadu_si256(p + 1), w));
    const __m256i b = _mm256_packus_epi32(luma8(_mm256_loadu_si256(p + 2), w), luma8(_mm256_loadu_si256(p + 3), w));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y), inOrder(_mm256_packus_epi16(a, b)));
}

// Eight pixels of each row to four Cb, Cr pairs as dwords, Cb first, still
// shifted and unclamped.
VELORIN_AVX2 inline __m256i chroma8(__m256i top, __m256i bottom, const YuvWeights& w) {
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    const __m256i even = _mm256_add_epi16(_mm256_and_si256(top, lowBytes), _mm256_and_si256(bottom, lowBytes));
    const __m256i odd = _mm256_add_epi16(_mm256_srli_epi16(top, 8), _mm256_srli_epi16(bottom, 8));
    const __m256i u = _mm256_add_epi32(_mm256_madd_epi16(even, w.uEven), _mm256_madd_epi16(odd, w.uOdd));
    const __m256i v = _mm256_add_epi32(_mm256_madd_epi16(even, w.vEven), _mm256_madd_epi16(odd, w.vOdd));
    // Each block is two neighbouring columns: Cb lands in the even dword,
    // Cr in the odd one.
    const __m256i uBlock = _mm256_add_epi32(u, _mm256_srli_epi64(u, 32));
    const __m256i vBlock = _mm256_add_epi32(v, _mm256_slli_epi64(v, 32));
    const __m256i both = _mm256_blend_epi32(uBlock, vBlock, 0xAA);
    return _mm256_srai_epi32(_mm256_add_epi32(both, w.chromaOffset), 10);
}

// 32 pixels of two rows to 16 interleaved Cb, Cr pairs, clamped to bytes.
VELORIN_AVX2 inline __m256i chroma32(const uint8_t* s0, const uint8_t* s1, const YuvWeights& w) {
    const auto* a = reinterpret_cast<const __m256i*>(s0);
    const auto* b = reinterpret_cast<const __m256i*>(s1);
    __m256i c[4];
    for (int k = 0; k < 4; ++k) c[k] = chroma8(_mm256_loadu_si256(a + k), _mm256_loadu_si256(b + k), w);
    return inOrder(_mm256_packus_epi16(_mm256_packs_epi32(c[0], c[1]), _mm256_packs_epi32(c[2], c[3])));
}

template <bool Interleaved>
VELORIN_AVX2 void rows32(const YuvRows& r, const YuvWeights& w, int blocks) {
    const __m256i split = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10,
                                           12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    for (int i = 0; i < blocks; ++i) {
        const uint8_t* s0 = r.top + 128 * i;
        const uint8_t* s1 = r.bottom + 128 * i;
        luma32(s0, r.yTop + 32 * i, w);
        if (r.yBottom) luma32(s1, r.yBottom + 32 * i, w);
        const __m256i uv = chroma32(s0, s1, w);
        if constexpr (Interleaved) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.u + 32 * i), uv);
        } else {
            const __m256i planes = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(uv, split), 0xD8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r.u + 16 * i), _mm256_castsi256_si128(planes));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r.v + 16 * i), _mm256_extracti128_si256(planes, 1));
        }
    }
}

}  // namespace

VELORIN_AVX2 void yuvRowsAvx2(const YuvRows& r, const Coefficients& c) {
    const int blocks = r.width / 32;
    const YuvWeights w = weights(c, r.redFirst);
    if (r.step == 2)
        rows32<true>(r, w, blocks);
    else
        rows32<false>(r, w, blocks);
    const int done = 32 * blocks;
    if (done == r.width) return;
    YuvRows rest = r;
    rest.top += 4 * done;
    rest.bottom += 4 * done;
    rest.yTop += done;
    if (rest.yBottom) rest.yBottom += done;
    rest.u += done / 2 * r.step;
    rest.v += done / 2 * r.step;
    rest.width -= done;
    yuvRowsPlain(rest, c);
}

}  // namespace velorin::imaging::yuv

#endif
