// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/TensorRows.h"

#include "platform/imaging/CpuFeatures.h"
#include "platform/ml/LinearTaps.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velorin::ml {
namespace {
// Turns rows of BGRA bytes into float planes, blends and enlarges float rows, and turns floats
// back into bytes. Where a row function has vector loops, the widest one runs first and returns
// how many elements it finished; narrower loops and at last a plain loop carry on from that index.
// The plain loops thus serve as tails as well as the reference whose arithmetic the vector loops
// repeat, so a change to one must be made in all. Nothing is kept between calls, and the vector
// loads and stores accept unaligned rows.
constexpr float kInverse = 1.0f / 255.0f;
// A third of a byte's value / 255 (the weight a channel mean gives each channel).
constexpr float kThird = 0.33333334f / 255.0f;

#if defined(__x86_64__)
// The vector loops below make each value by the plain loops' operations in
// their order (no fused multiply-adds), so their floats are the same.

// Eight outputs a step of enlargedRow, where the eight read at most eight
// neighbouring source values: the outputs done.
VELORIN_AVX2 int enlargedEights(const float* source, int sourceWidth, const LinearTaps& columns, float* out,
                                int width) {
    const __m256 one = _mm256_set1_ps(1.0f);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        // The window of eight source values starts at the first output's left neighbour. Only the
        // first and last of the eight outputs are checked, which relies on the tap indices not
        // decreasing along the row.
        const int base = columns.first[static_cast<std::size_t>(x)];
        // With base 10, a last right neighbour of 17 still fits the window and 18 does not. The
        // second test keeps the load inside the row: base 10 needs a sourceWidth of at least 18.
        // Stopping leaves this step and everything after it to the caller's plain loop.
        if (columns.second[static_cast<std::size_t>(x + 7)] - base >= 8 || base + 8 > sourceWidth) break;
        const __m256 values = _mm256_loadu_ps(source + base);
        const __m256i at = _mm256_set1_epi32(base);
        // The permute below picks among eight lanes by the low three bits of each index, so the
        // source columns must first be made relative to the window.
        const __m256i a = _mm256_sub_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns.first.data() + x)), at);
        const __m256i b = _mm256_sub_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns.second.data() + x)), at);
        const __m256 w = _mm256_loadu_ps(columns.weight.data() + x);
        _mm256_storeu_ps(out + x, _mm256_add_ps(_mm256_mul_ps(_mm256_permutevar8x32_ps(values, a), _mm256_sub_ps(one, w)),
                                                _mm256_mul_ps(_mm256_permutevar8x32_ps(values, b), w)));
    }
    return x;
}

// Eight pixels a step of guidedMatteRow: the pixels done.
VELORIN_AVX2 int guidedMatteEights(const uint8_t* p, const float* scaleTop, const float* scaleBottom,
                                   const float* offsetTop, const float* offsetBottom, float down, float* values,
                                   int width) {
    const __m256i low = _mm256_set1_epi32(0xff);
    const __m256 third = _mm256_set1_ps(kThird);
    const __m256 wDown = _mm256_set1_ps(down);
    const __m256 wUp = _mm256_set1_ps(1.0f - down);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        // One load covers 32 bytes, eight whole pixels; each lane holds a pixel with blue in its
        // low byte, and alpha is never picked out.
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * x));
        // Summed as integers, at most 765, so the conversion to float is exact and equals the
        // plain loop's.
        const __m256i sum = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_and_si256(px, low), _mm256_and_si256(_mm256_srli_epi32(px, 8), low)),
            _mm256_and_si256(_mm256_srli_epi32(px, 16), low));
        const __m256 mean = _mm256_mul_ps(_mm256_cvtepi32_ps(sum), third);
        const __m256 scale = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(scaleTop + x), wUp),
                                           _mm256_mul_ps(_mm256_loadu_ps(scaleBottom + x), wDown));
        const __m256 offset = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(offsetTop + x), wUp),
                                            _mm256_mul_ps(_mm256_loadu_ps(offsetBottom + x), wDown));
        _mm256_storeu_ps(values + x, _mm256_add_ps(_mm256_mul_ps(scale, mean), offset));
    }
    return x;
}

// Eight values to whole numbers within 0 to 255, as unitRowToBytes rounds.
VELORIN_AVX2_INLINE __m256i clampedEight(const float* at) {
    const __m256 scale = _mm256_set1_ps(255.0f);
    // Adding a half before the truncating conversion rounds to nearest: 0.5 gives 127.5 + 0.5 =
    // 128. The clamp has to come before the conversion, which cannot represent floats beyond the
    // int range, and it brings the 255.5 made from 1.0 down to 255.
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(at), scale), _mm256_set1_ps(0.5f));
    // max answers its second operand for NaN, so NaN becomes 0 here.
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), scale));
}

// Thirty-two values a step of unitRowToBytes: the values done.
VELORIN_AVX2 int unitBytesThirtyTwos(const float* s, uint8_t* row, int width) {
    // The packs work within each half: the bytes come out in fours of
    // pixels 0-3, 8-11, 16-19, 24-27, 4-7, ... and are put back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        // The packs saturate, but the values are already within 0 to 255, so narrowing changes
        // none of them.
        const __m256i a = _mm256_packs_epi32(clampedEight(s + x), clampedEight(s + x + 8));
        const __m256i b = _mm256_packs_epi32(clampedEight(s + x + 16), clampedEight(s + x + 24));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x),
                            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order));
    }
    return x;
}
#endif
}  // namespace

void bgraRowToPlanesPlain(const uint8_t* p, float* r, float* g, float* b, int width) {
    for (int x = 0; x < width; ++x) {
        // Blue is the first byte of a pixel and red the third; the fourth, alpha, is skipped. A
        // byte of 51 becomes 0.2.
        b[x] = p[4 * x] * kInverse;
        g[x] = p[4 * x + 1] * kInverse;
        r[x] = p[4 * x + 2] * kInverse;
    }
}

void bgraRowToPlanes(const uint8_t* p, float* r, float* g, float* b, int width) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xff);
    const __m128 inverse = _mm_set1_ps(kInverse);
    // Four pixels a step: each 32-bit lane is one pixel, its bytes B G R A.
    for (; x + 4 <= width; x += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * x));
        const __m128i blue = _mm_and_si128(px, low);
        const __m128i green = _mm_and_si128(_mm_srli_epi32(px, 8), low);
        const __m128i red = _mm_and_si128(_mm_srli_epi32(px, 16), low);
        _mm_storeu_ps(b + x, _mm_mul_ps(_mm_cvtepi32_ps(blue), inverse));
        _mm_storeu_ps(g + x, _mm_mul_ps(_mm_cvtepi32_ps(green), inverse));
        _mm_storeu_ps(r + x, _mm_mul_ps(_mm_cvtepi32_ps(red), inverse));
    }
#endif
    // The byte pointer moves four times as far as the planes. For a width of 10 the SSE2 loop does
    // 8 pixels and this call the last 2; a width that is a multiple of 4 leaves it nothing to do.
    bgraRowToPlanesPlain(p + 4 * x, r + x, g + x, b + x, width - x);
}

void scaledBgraRowToPlanes(const uint8_t* top, const uint8_t* bottom, float down, const LinearTaps& columns, float* r,
                           float* g, float* b, int width) {
    const float up = 1.0f - down;
    // Listed in the order of the pixel's bytes, so that c picks both the byte and the plane it
    // goes to.
    float* planes[3] = {b, g, r};
    for (int x = 0; x < width; ++x) {
        // Taps count pixels; times 4 they become byte offsets into the row.
        const int left = 4 * columns.first[static_cast<std::size_t>(x)];
        const int right = 4 * columns.second[static_cast<std::size_t>(x)];
        const float w = columns.weight[static_cast<std::size_t>(x)];
        for (int c = 0; c < 3; ++c) {
            // Blends across in both rows, then down, and divides by 255 last. With w = 0.25, top
            // bytes 100 and 200 give 125; if the bottom row gives 50 and down is 0.5, the result
            // is 87.5 / 255, about 0.343.
            const float t = top[left + c] * (1.0f - w) + top[right + c] * w;
            const float u = bottom[left + c] * (1.0f - w) + bottom[right + c] * w;
            planes[c][x] = (t * up + u * down) * kInverse;
        }
    }
}

void guidedMatteRowPlain(const uint8_t* p, const float* scaleTop, const float* scaleBottom, const float* offsetTop,
                         const float* offsetBottom, float down, float* values, int width) {
    const float up = 1.0f - down;
    for (int x = 0; x < width; ++x) {
        // Bytes 30, 60 and 90 sum to 180, and 180 x kThird is about 0.235, the same as their
        // average 60 / 255.
        const float mean = static_cast<float>(p[4 * x] + p[4 * x + 1] + p[4 * x + 2]) * kThird;
        // The coefficients are blended between rows before they meet the picture: 1 above and 3
        // below with down = 0.25 give 1.5.
        const float scale = scaleTop[x] * up + scaleBottom[x] * down;
        const float offset = offsetTop[x] * up + offsetBottom[x] * down;
        // Not clamped, so values may fall outside [0, 1]; unitRowToBytes clamps when it makes
        // bytes.
        values[x] = scale * mean + offset;
    }
}

void guidedMatteRow(const uint8_t* p, const float* scaleTop, const float* scaleBottom, const float* offsetTop,
                    const float* offsetBottom, float down, float* values, int width) {
    // Pixels done so far, handed from loop to loop: a width of 30 takes 24 by AVX2, 4 by SSE2 and
    // 2 by the plain loop.
    int x = 0;
#if defined(__x86_64__)
    if (imaging::cpuHasAvx2())
        x = guidedMatteEights(p, scaleTop, scaleBottom, offsetTop, offsetBottom, down, values, width);
#endif
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xff);
    const __m128 third = _mm_set1_ps(kThird);
    const __m128 wDown = _mm_set1_ps(down);
    const __m128 wUp = _mm_set1_ps(1.0f - down);
    for (; x + 4 <= width; x += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * x));
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(px, low), _mm_and_si128(_mm_srli_epi32(px, 8), low)),
                                          _mm_and_si128(_mm_srli_epi32(px, 16), low));
        const __m128 mean = _mm_mul_ps(_mm_cvtepi32_ps(sum), third);
        const __m128 scale = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(scaleTop + x), wUp),
                                        _mm_mul_ps(_mm_loadu_ps(scaleBottom + x), wDown));
        const __m128 offset = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(offsetTop + x), wUp),
                                         _mm_mul_ps(_mm_loadu_ps(offsetBottom + x), wDown));
        _mm_storeu_ps(values + x, _mm_add_ps(_mm_mul_ps(scale, mean), offset));
    }
#endif
    // Every row pointer advances by the pixels done, but `down` stays, being one weight for the
    // whole row.
    guidedMatteRowPlain(p + 4 * x, scaleTop + x, scaleBottom + x, offsetTop + x, offsetBottom + x, down, values + x,
                        width - x);
}

void unitRowToBytesPlain(const float* s, uint8_t* row, int width) {
    for (int x = 0; x < width; ++x) {
        float v = s[x] * 255.0f + 0.5f;
        // The comparison with 0 comes first because it is false for NaN. Clamping also has to
        // precede the cast below, since casting a float that does not fit the byte type is
        // undefined.
        v = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;  // NaN becomes 0
        row[x] = static_cast<uint8_t>(v);
    }
}

void unitRowToBytes(const float* s, uint8_t* row, int width) {
    int x = 0;
#if defined(__x86_64__)
    // Continues at the last multiple of 32: a width of 55 takes 32 values here, 16 in the SSE2
    // loop and 7 in the plain one.
    if (imaging::cpuHasAvx2()) x = unitBytesThirtyTwos(s, row, width);
#endif
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(255.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 zero = _mm_setzero_ps();
    auto clamped = [&](const float* at) {
        const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(at), scale), half);
        // max answers its second operand for NaN, so NaN becomes 0 here.
        return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, zero), scale));
    };
    // Sixteen values a step, packed down to bytes (all within 0 to 255).
    for (; x + 16 <= width; x += 16) {
        // These 128-bit packs keep their inputs in order, so no permute is needed as in the AVX2
        // loop.
        const __m128i a = _mm_packs_epi32(clamped(s + x), clamped(s + x + 4));
        const __m128i b = _mm_packs_epi32(clamped(s + x + 8), clamped(s + x + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(a, b));
    }
#endif
    unitRowToBytesPlain(s + x, row + x, width - x);
}

namespace {
// Takes a range rather than shifted pointers because the tap indices count from the start of the
// source row, so `source` must stay put when a vector loop has done the first outputs.
void enlargedRun(const float* source, const LinearTaps& columns, float* out, int from, int to) {
    for (int x = from; x < to; ++x) {
        const std::size_t i = static_cast<std::size_t>(x);
        const float w = columns.weight[i];
        // Neighbours 2 and 6 with weight 0.25 give 1.5 + 1.5 = 3.
        out[x] = source[columns.first[i]] * (1.0f - w) + source[columns.second[i]] * w;
    }
}
}  // namespace

void enlargedRowPlain(const float* source, const LinearTaps& columns, float* out, int width) {
    enlargedRun(source, columns, out, 0, width);
}

void enlargedRow(const float* source, int sourceWidth, const LinearTaps& columns, float* out, int width) {
    int x = 0;
#if defined(__x86_64__)
    // sourceWidth serves only this loop, whose eight-wide loads could otherwise pass the row's
    // end; the plain loop reads just the taps' own columns. The count may be 0, when the first
    // eight outputs span too many source values, and then the plain loop does the whole row.
    if (imaging::cpuHasAvx2()) x = enlargedEights(source, sourceWidth, columns, out, width);
#endif
    enlargedRun(source, columns, out, x, width);
}

}  // namespace velorin::ml
