// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/TensorRows.h"

#include "platform/ml/LinearTaps.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velorin::ml {
namespace {
constexpr float kInverse = 1.0f / 255.0f;
// A third of a byte's value / 255 (the weight a channel mean gives each channel).
constexpr float kThird = 0.33333334f / 255.0f;
}

void bgraRowToPlanesPlain(const uint8_t* p, float* r, float* g, float* b, int width) {
    for (int x = 0; x < width; ++x) {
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
    bgraRowToPlanesPlain(p + 4 * x, r + x, g + x, b + x, width - x);
}

void scaledBgraRowToPlanes(const uint8_t* top, const uint8_t* bottom, float down, const LinearTaps& columns, float* r,
                           float* g, float* b, int width) {
    const float up = 1.0f - down;
    float* planes[3] = {b, g, r};
    for (int x = 0; x < width; ++x) {
        const int left = 4 * columns.first[static_cast<std::size_t>(x)];
        const int right = 4 * columns.second[static_cast<std::size_t>(x)];
        const float w = columns.weight[static_cast<std::size_t>(x)];
        for (int c = 0; c < 3; ++c) {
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
        const float mean = static_cast<float>(p[4 * x] + p[4 * x + 1] + p[4 * x + 2]) * kThird;
        const float scale = scaleTop[x] * up + scaleBottom[x] * down;
        const float offset = offsetTop[x] * up + offsetBottom[x] * down;
        values[x] = scale * mean + offset;
    }
}

void guidedMatteRow(const uint8_t* p, const float* scaleTop, const float* scaleBottom, const float* offsetTop,
                    const float* offsetBottom, float down, float* values, int width) {
    int x = 0;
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
    guidedMatteRowPlain(p + 4 * x, scaleTop + x, scaleBottom + x, offsetTop + x, offsetBottom + x, down, values + x,
                        width - x);
}

void unitRowToBytesPlain(const float* s, uint8_t* row, int width) {
    for (int x = 0; x < width; ++x) {
        float v = s[x] * 255.0f + 0.5f;
        v = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;  // NaN becomes 0
        row[x] = static_cast<uint8_t>(v);
    }
}

void unitRowToBytes(const float* s, uint8_t* row, int width) {
    int x = 0;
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
        const __m128i a = _mm_packs_epi32(clamped(s + x), clamped(s + x + 4));
        const __m128i b = _mm_packs_epi32(clamped(s + x + 8), clamped(s + x + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(a, b));
    }
#endif
    unitRowToBytesPlain(s + x, row + x, width - x);
}

}  // namespace velorin::ml
