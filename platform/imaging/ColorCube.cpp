// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/ColorCube.h"
#include "platform/imaging/CpuFeatures.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#include <immintrin.h>
#define VELORIN_CUBE_AVX2 1
#endif

namespace velorin::imaging {
namespace {

// Where a byte value falls between two grid points of the cube.
struct Step {
    int index;   // lower grid point
    int next;    // upper grid point (the same one at the top)
    float frac;  // weight of the upper one
};

std::array<Step, 256> steps(int dimension) {
    std::array<Step, 256> table{};
    const int last = dimension - 1;
    for (int v = 0; v < 256; ++v) {
        const float position = static_cast<float>(v * last) / 255.0f;
        const int index = std::min(static_cast<int>(position), last);
        table[v] = {index, std::min(index + 1, last), position - static_cast<float>(index)};
    }
    return table;
}

#if !defined(__SSE2__)
uint8_t roundedByte(float value) { return static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f) + 0.5f); }
#endif

struct Lookup {
    const float* cube;
    std::size_t n;
    std::array<Step, 256> step;
};

// The trilinear lookup of one pixel, kept out of line so that the loop over
// the shortcut cells holds its values in registers.
__attribute__((noinline)) void lookUp(const Lookup& k, const uint8_t* in, uint8_t* out) {
    auto entry = [&](int r, int g, int b) { return k.cube + 4 * ((static_cast<std::size_t>(b) * k.n + g) * k.n + r); };
    const Step& sb = k.step[in[0]];
    const Step& sg = k.step[in[1]];
    const Step& sr = k.step[in[2]];
    const float fr = sr.frac, fg = sg.frac, fb = sb.frac;
    const float* c000 = entry(sr.index, sg.index, sb.index);
    const float* c100 = entry(sr.next, sg.index, sb.index);
    const float* c010 = entry(sr.index, sg.next, sb.index);
    const float* c110 = entry(sr.next, sg.next, sb.index);
    const float* c001 = entry(sr.index, sg.index, sb.next);
    const float* c101 = entry(sr.next, sg.index, sb.next);
    const float* c011 = entry(sr.index, sg.next, sb.next);
    const float* c111 = entry(sr.next, sg.next, sb.next);
    const float scale = static_cast<float>(in[3]);
#if defined(__SSE2__)
    // The four channels side by side, each with the same operations in the
    // same order as one channel alone.
    auto at = [](const float* p) { return _mm_loadu_ps(p); };
    const __m128 gr = _mm_set1_ps(1.0f - fr), wr = _mm_set1_ps(fr), gg = _mm_set1_ps(1.0f - fg), wg = _mm_set1_ps(fg);
    auto mix = [&](const float* lo, const float* hi) {
        return _mm_add_ps(_mm_mul_ps(at(lo), gr), _mm_mul_ps(at(hi), wr));
    };
    const __m128 low = _mm_add_ps(_mm_mul_ps(mix(c000, c100), gg), _mm_mul_ps(mix(c010, c110), wg));
    const __m128 high = _mm_add_ps(_mm_mul_ps(mix(c001, c101), gg), _mm_mul_ps(mix(c011, c111), wg));
    const __m128 rgba = _mm_mul_ps(
        _mm_add_ps(_mm_mul_ps(low, _mm_set1_ps(1.0f - fb)), _mm_mul_ps(high, _mm_set1_ps(fb))), _mm_set1_ps(scale));
    // roundedByte: clamped, plus one half, truncated.
    const __m128 clamped = _mm_min_ps(_mm_max_ps(rgba, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128i whole = _mm_cvttps_epi32(_mm_add_ps(clamped, _mm_set1_ps(0.5f)));
    alignas(16) int32_t bytes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), whole);
    out[0] = static_cast<uint8_t>(bytes[2]);
    out[1] = static_cast<uint8_t>(bytes[1]);
    out[2] = static_cast<uint8_t>(bytes[0]);
    out[3] = static_cast<uint8_t>(bytes[3]);
#else
    float rgba[4];
    for (int c = 0; c < 4; ++c) {
        const float low =
            (c000[c] * (1.0f - fr) + c100[c] * fr) * (1.0f - fg) + (c010[c] * (1.0f - fr) + c110[c] * fr) * fg;
        const float high =
            (c001[c] * (1.0f - fr) + c101[c] * fr) * (1.0f - fg) + (c011[c] * (1.0f - fr) + c111[c] * fr) * fg;
        rgba[c] = (low * (1.0f - fb) + high * fb) * scale;
    }
    out[0] = roundedByte(rgba[2]);
    out[1] = roundedByte(rgba[1]);
    out[2] = roundedByte(rgba[0]);
    out[3] = roundedByte(rgba[3]);
#endif
}

// The shortcut loop one pixel at a time, for the pixels from `first` on.
void shortcutRow(const Lookup& k, const CubeCell* cells, const std::array<uint32_t, 256>& cellB,
                 const std::array<uint32_t, 256>& cellG, const std::array<uint32_t, 256>& cellR, const uint8_t* in,
                 uint8_t* out, int first, int width) {
    in += 4 * first;
    out += 4 * first;
    for (int x = first; x < width; ++x, in += 4, out += 4) {
        const CubeCell cell = cells[cellB[in[0]] + cellG[in[1]] + cellR[in[2]]];
        uint32_t word;
        std::memcpy(&word, in, 4);
        if (cell == CubeCell::transparent) {
            word = 0;
        } else if (cell != CubeCell::identity || in[3] != 255) {
            lookUp(k, in, out);
            continue;
        }
        std::memcpy(out, &word, 4);
    }
}

#if defined(VELORIN_CUBE_AVX2)
// The shortcut eight pixels at a time: the cells are found and the whole
// cells written without branches, and only the pixels that need the lookup
// take it. The cells are read four bytes at a time from a four-byte boundary,
// which stays inside a table of an even dimension.

// The step table's lower grid point, the truncated float quotient
// (v * last) / 255.0f, is the integer quotient: a quotient that is no whole
// number lies at least 1/255 below the next one, far more than the float's
// rounding, and it never exceeds last. The division is a multiply by
// 32897 / 2^23, exact for products below 66052 (v * last is at most 65025).
VELORIN_AVX2_INLINE __m256i gridIndex(__m256i value, __m256i lastTimes32897) {
    return _mm256_srli_epi32(_mm256_mullo_epi32(value, lastTimes32897), 23);
}

// Returns how many pixels it did (a multiple of eight).
VELORIN_AVX2 int shortcutRowAvx2(const Lookup& k, const CubeCell* cells, const uint8_t* in, uint8_t* out,
                                 int width) {
    const __m256i byte = _mm256_set1_epi32(0xff);
    const __m256i scaled = _mm256_set1_epi32(static_cast<int>((k.n - 1) * 32897));
    const __m256i n = _mm256_set1_epi32(static_cast<int>(k.n));
    const __m256i transparent = _mm256_set1_epi32(static_cast<int>(CubeCell::transparent));
    const __m256i identity = _mm256_set1_epi32(static_cast<int>(CubeCell::identity));
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * x));
        const __m256i b = gridIndex(_mm256_and_si256(w, byte), scaled);
        const __m256i g = gridIndex(_mm256_and_si256(_mm256_srli_epi32(w, 8), byte), scaled);
        const __m256i r = gridIndex(_mm256_and_si256(_mm256_srli_epi32(w, 16), byte), scaled);
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(b, n), g), n), r);
        const __m256i four = _mm256_i32gather_epi32(reinterpret_cast<const int*>(cells),
                                                 _mm256_andnot_si256(_mm256_set1_epi32(3), at), 1);
        const __m256i cell =
            _mm256_and_si256(_mm256_srlv_epi32(four, _mm256_slli_epi32(_mm256_and_si256(at, _mm256_set1_epi32(3)), 3)),
                             byte);
        const __m256i gone = _mm256_cmpeq_epi32(cell, transparent);
        const __m256i kept = _mm256_and_si256(_mm256_cmpeq_epi32(cell, identity),
                                              _mm256_cmpeq_epi32(_mm256_and_si256(w, opaque), opaque));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_andnot_si256(gone, w));
        auto rest = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(gone, kept)))) ^ 0xffu;
        while (rest) {
            const int i = x + __builtin_ctz(rest);
            lookUp(k, in + 4 * i, out + 4 * i);
            rest &= rest - 1;
        }
    }
    return x;
}
#endif

}  // namespace

Error applyColorCube(const Buffer& source, const Buffer& destination, const float* cube, int dimension,
                     const CubeCell* cells) {
    if (!cube) return Error::nullPointerArgument;
    if (dimension < 2 || dimension > 256) return Error::invalidParameter;
    if (!source.valid(4) || !destination.valid(4)) return Error::invalidRowBytes;
    if (source.width != destination.width || source.height != destination.height) return Error::bufferSizeMismatch;

    const Lookup k{cube, static_cast<std::size_t>(dimension), steps(dimension)};
    if (!cells) {
        for (int y = 0; y < source.height; ++y) {
            const uint8_t* in = source.row(y);
            uint8_t* out = destination.row(y);
            for (int x = 0; x < source.width; ++x) lookUp(k, in + 4 * x, out + 4 * x);
        }
        return Error::none;
    }
    // Where each byte value's cell starts along the blue, green and red axes.
    std::array<uint32_t, 256> cellB, cellG, cellR;
    for (int v = 0; v < 256; ++v) {
        const auto index = static_cast<uint32_t>(k.step[v].index);
        cellB[v] = index * static_cast<uint32_t>(k.n * k.n);
        cellG[v] = index * static_cast<uint32_t>(k.n);
        cellR[v] = index;
    }
#if defined(VELORIN_CUBE_AVX2)
    const bool wide = dimension % 2 == 0 && cpuHasAvx2();
#endif
    for (int y = 0; y < source.height; ++y) {
        int done = 0;
#if defined(VELORIN_CUBE_AVX2)
        if (wide) done = shortcutRowAvx2(k, cells, source.row(y), destination.row(y), source.width);
#endif
        shortcutRow(k, cells, cellB, cellG, cellR, source.row(y), destination.row(y), done, source.width);
    }
    return Error::none;
}

}  // namespace velorin::imaging
