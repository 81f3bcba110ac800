// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/BoxRows.h"
#include "platform/imaging/CpuFeatures.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace velorin::imaging::box {

namespace {

// Column sums of pixels k and k + 1, four channels each, widened to 32 bits.
VELORIN_AVX2 inline __m256i pairAt(const uint16_t* ext, int k) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ext + 4 * k)));
}

VELORIN_AVX2 inline __m256i divide(__m256i sums, __m256i half, __m256 inverse) {
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(sums, half)), inverse));
}

// The window sums of pixels x and x + 1 from those of x - 2 and x - 1: the
// two columns that enter are added and the two that leave taken off.
VELORIN_AVX2 inline __m256i stepPair(__m256i s, const uint16_t* ext, int x, int n) {
    const __m256i enter = _mm256_add_epi32(pairAt(ext, x - 2 + n), pairAt(ext, x - 1 + n));
    const __m256i leave = _mm256_add_epi32(pairAt(ext, x - 2), pairAt(ext, x - 1));
    return _mm256_add_epi32(s, _mm256_sub_epi32(enter, leave));
}

}  // namespace

VELORIN_AVX2 void windowRowAvx2(uint8_t* out, const uint16_t* ext, int width, int n, uint32_t half,
                                float inverse) {
    const __m256i halfs = _mm256_set1_epi32(static_cast<int>(half));
    const __m256 inverses = _mm256_set1_ps(inverse);
    const int blocks = width / 8;
    if (blocks > 0) {
        // s holds the window sums of pixels x and x + 1.
        __m256i s = _mm256_setzero_si256();
        for (int k = 0; k < n; ++k) s = _mm256_add_epi32(s, pairAt(ext, k));
        for (int b = 0; b < blocks; ++b) {
            const int x = 8 * b;
            __m256i q[4];
            for (int i = 0; i < 4; ++i) {
                if (x + 2 * i > 0) s = stepPair(s, ext, x + 2 * i, n);
                q[i] = divide(s, halfs, inverses);
            }
            // Packing goes lane by lane; the dword permute puts the pixels
            // back in order.
            const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(q[0], q[1]), _mm256_packus_epi32(q[2], q[3]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * b),
                                _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
        }
    }
    // The last pixels, fewer than eight, summed whole.
    for (int x = 8 * blocks; x < width; ++x)
        for (int c = 0; c < 4; ++c) {
            uint32_t sum = 0;
            for (int k = 0; k < n; ++k) sum += ext[4 * (x + k) + c];
            out[4 * x + c] = static_cast<uint8_t>(
                static_cast<int32_t>(static_cast<float>(static_cast<int32_t>(sum + half)) * inverse));
        }
}

}  // namespace velorin::imaging::box

#endif
