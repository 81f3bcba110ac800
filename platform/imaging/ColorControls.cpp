// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/ColorControls.h"

#include <cmath>
#include <cstring>

#include "platform/imaging/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velorin::imaging {
namespace {

constexpr float kRedWeight = 0.2125f;
constexpr float kGreenWeight = 0.7154f;
constexpr float kBlueWeight = 0.0721f;
constexpr float kInverse = 1.0f / 255.0f;

// The controls as the row loops use them.
struct Factors {
    float s, b, k, gain;
};

Factors factorsOf(const ColorControls& controls) {
    // Computed in double and rounded once, so 0.5 EV is exactly the float of sqrt(2).
    return {controls.saturation, controls.brightness, controls.contrast,
            static_cast<float>(std::exp2(static_cast<double>(controls.exposure)))};
}

inline uint8_t toByte(float value) {
    float v = value * 255.0f + 0.5f;
    v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    return static_cast<uint8_t>(v);
}

void pixelsPlain(const uint8_t* src, uint8_t* dst, int count, const Factors& f) {
    for (int x = 0; x < count; ++x) {
        const uint8_t* p = src + 4 * x;
        uint8_t* q = dst + 4 * x;
        const float blue = p[0] * kInverse;
        const float green = p[1] * kInverse;
        const float red = p[2] * kInverse;
        const uint8_t alpha = p[3];
        const float l = kRedWeight * red + kGreenWeight * green + kBlueWeight * blue;
        const float grey = l * (1.0f - f.s);
        q[0] = toByte((((grey + blue * f.s) + f.b - 0.5f) * f.k + 0.5f) * f.gain);
        q[1] = toByte((((grey + green * f.s) + f.b - 0.5f) * f.k + 0.5f) * f.gain);
        q[2] = toByte((((grey + red * f.s) + f.b - 0.5f) * f.k + 0.5f) * f.gain);
        q[3] = alpha;
    }
}

#if defined(__x86_64__)
VELORIN_AVX2_INLINE __m256i byteOfEach(int c) {
    return _mm256_setr_epi8(c, -1, -1, -1, 4 + c, -1, -1, -1, 8 + c, -1, -1, -1, 12 + c, -1, -1, -1,  //
                            c, -1, -1, -1, 4 + c, -1, -1, -1, 8 + c, -1, -1, -1, 12 + c, -1, -1, -1);
}

struct Levels {
    __m256 s, b, k, gain, half, top;
};

// One channel's truncated level, clamped from above.
VELORIN_AVX2_INLINE __m256i level(const Levels& c, __m256 grey, __m256 value) {
    const __m256 mixed = _mm256_add_ps(_mm256_add_ps(grey, _mm256_mul_ps(value, c.s)), c.b);
    const __m256 v = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(mixed, c.half), c.k), c.half), c.gain);
    return _mm256_cvttps_epi32(_mm256_min_ps(c.top, _mm256_add_ps(_mm256_mul_ps(v, c.top), c.half)));
}

// Eight pixels at a time with the plain loop's operations in the plain loop's
// order, lane by lane, so the bytes are the same; the rest goes the plain
// way. The rounding clamps only from above: the truncated values are packed
// to bytes with unsigned saturation, which takes everything below 0 to 0 as
// the plain clamp does, and the packing puts the channels back in place.
VELORIN_AVX2 void pixelsAvx2(const uint8_t* src, uint8_t* dst, int count, const Factors& f) {
    // Byte c of each pixel word alone in its 32-bit lane (-1 zeroes a byte).
    const __m256i byte0 = byteOfEach(0), byte1 = byteOfEach(1), byte2 = byteOfEach(2);
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                           0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256 inverse = _mm256_set1_ps(kInverse), red = _mm256_set1_ps(kRedWeight),
                 green = _mm256_set1_ps(kGreenWeight), blue = _mm256_set1_ps(kBlueWeight);
    const Levels levels{_mm256_set1_ps(f.s), _mm256_set1_ps(f.b), _mm256_set1_ps(f.k), _mm256_set1_ps(f.gain),
                        _mm256_set1_ps(0.5f), _mm256_set1_ps(255.0f)};
    const __m256 keep = _mm256_set1_ps(1.0f - f.s);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
        const __m256 cb = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(w, byte0)), inverse);
        const __m256 cg = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(w, byte1)), inverse);
        const __m256 cr = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(w, byte2)), inverse);
        const __m256 l =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(red, cr), _mm256_mul_ps(green, cg)), _mm256_mul_ps(blue, cb));
        const __m256 grey = _mm256_mul_ps(l, keep);
        const __m256i bg = _mm256_packus_epi32(level(levels, grey, cb), level(levels, grey, cg));
        const __m256i ra = _mm256_packus_epi32(level(levels, grey, cr), _mm256_srli_epi32(w, 24));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x),
                            _mm256_shuffle_epi8(_mm256_packus_epi16(bg, ra), order));
    }
    pixelsPlain(src + 4 * x, dst + 4 * x, count - x, f);
}
#endif

void pixelsWide(const uint8_t* src, uint8_t* dst, int count, const Factors& f) {
#if defined(__x86_64__)
    if (cpuHasAvx2()) return pixelsAvx2(src, dst, count, f);
#endif
    pixelsPlain(src, dst, count, f);
}

}  // namespace

void colorControlsRow(const uint8_t* src, uint8_t* dst, int width, const ColorControls& controls) {
    pixelsWide(src, dst, width, factorsOf(controls));
}

void colorControlsRowPlain(const uint8_t* src, uint8_t* dst, int width, const ColorControls& controls) {
    pixelsPlain(src, dst, width, factorsOf(controls));
}

Error colorControls(const Buffer& src, const Buffer& dst, const ColorControls& controls) {
    if (!src.data || !dst.data) return Error::nullPointerArgument;
    if (!src.valid(4) || !dst.valid(4)) return Error::invalidRowBytes;
    if (src.width != dst.width || src.height != dst.height) return Error::bufferSizeMismatch;
    const Factors f = factorsOf(controls);
    for (int y = 0; y < src.height; ++y) pixelsWide(src.row(y), dst.row(y), src.width, f);
    return Error::none;
}

}  // namespace velorin::imaging
