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

// The cube's premultiplied result as straight alpha: the colours by
// 255 / alpha (0 where the alpha is 0), the alpha by the pixel's own
// `scale` (0..255); the same operations as the vector paths.
inline void straighten(float rgba[4], float scale) {
    const float unmultiply = rgba[3] > 0.0f ? 255.0f / rgba[3] : 0.0f;
    for (int c = 0; c < 3; ++c) rgba[c] *= unmultiply;
    rgba[3] *= scale;
}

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
    const __m128 mixed = _mm_add_ps(_mm_mul_ps(low, _mm_set1_ps(1.0f - fb)), _mm_mul_ps(high, _mm_set1_ps(fb)));
    // straightFactors: the colours by 255 / alpha (0 where it is 0), the
    // alpha by the pixel's own.
    const __m128 a = _mm_shuffle_ps(mixed, mixed, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 unmultiply = _mm_and_ps(_mm_cmpgt_ps(a, _mm_setzero_ps()), _mm_div_ps(_mm_set1_ps(255.0f), a));
    const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    const __m128 factors =
        _mm_or_ps(_mm_andnot_ps(alphaLane, unmultiply), _mm_and_ps(alphaLane, _mm_set1_ps(scale)));
    const __m128 rgba = _mm_mul_ps(mixed, factors);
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
        rgba[c] = low * (1.0f - fb) + high * fb;
    }
    straighten(rgba, scale);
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
        } else if (cell != CubeCell::identity) {
            lookUp(k, in, out);
            continue;
        }
        std::memcpy(out, &word, 4);
    }
}

// The key cube's grid values and steps.
struct KeyLookup {
    const uint8_t* corners;
    std::size_t n;
    std::array<Step, 256> step;
    std::array<float, 256> grid;  // the first n are used
};

KeyLookup keyLookupOf(const uint8_t* corners, int dimension) {
    KeyLookup k{corners, static_cast<std::size_t>(dimension), steps(dimension), {}};
    for (int i = 0; i < dimension; ++i) k.grid[i] = static_cast<float>(i / static_cast<double>(dimension - 1));
    return k;
}

// lookUp for one pixel of a key cube, its corners made from their bits: the
// same values in the same order of operations, so the same bytes.
void keyLookUp(const KeyLookup& k, const uint8_t* in, uint8_t* out) {
    const Step& sb = k.step[in[0]];
    const Step& sg = k.step[in[1]];
    const Step& sr = k.step[in[2]];
    const unsigned kept = k.corners[(static_cast<std::size_t>(sb.index) * k.n + sg.index) * k.n + sr.index];
    if (kept == 0) {
        std::memset(out, 0, 4);
        return;
    }
    if (kept == 0xff) {
        std::memmove(out, in, 4);
        return;
    }
    const float r[2] = {k.grid[sr.index], k.grid[sr.next]};
    const float g[2] = {k.grid[sg.index], k.grid[sg.next]};
    const float b[2] = {k.grid[sb.index], k.grid[sb.next]};
    float corner[8][4];
    for (unsigned j = 0; j < 8; ++j) {
        const bool on = (kept >> j) & 1u;
        corner[j][0] = on ? r[j & 1u] : 0.0f;
        corner[j][1] = on ? g[(j >> 1) & 1u] : 0.0f;
        corner[j][2] = on ? b[j >> 2] : 0.0f;
        corner[j][3] = on ? 1.0f : 0.0f;
    }
    const float fr = sr.frac, fg = sg.frac, fb = sb.frac;
    const float gr = 1.0f - fr, gg = 1.0f - fg, gb = 1.0f - fb;
    float rgba[4];
    for (int c = 0; c < 4; ++c) {
        const float low = (corner[0][c] * gr + corner[1][c] * fr) * gg + (corner[2][c] * gr + corner[3][c] * fr) * fg;
        const float high = (corner[4][c] * gr + corner[5][c] * fr) * gg + (corner[6][c] * gr + corner[7][c] * fr) * fg;
        rgba[c] = low * gb + high * fb;
    }
    straighten(rgba, static_cast<float>(in[3]));
    uint8_t bytes[4];
    for (int c = 0; c < 4; ++c) bytes[c] = static_cast<uint8_t>(std::min(std::max(rgba[c], 0.0f), 255.0f) + 0.5f);
    out[0] = bytes[2];
    out[1] = bytes[1];
    out[2] = bytes[0];
    out[3] = bytes[3];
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
        const __m256i kept = _mm256_cmpeq_epi32(cell, identity);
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

// Helpers of keyRowAvx2 (lambdas would not take its target).
// The step's fraction: position = v * last / 255 as a float, less the lower grid point.
VELORIN_AVX2_INLINE __m256 stepFraction(__m256i value, __m256i index, __m256i last) {
    const __m256 position = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi32(value, last)), _mm256_set1_ps(255.0f));
    return _mm256_sub_ps(position, _mm256_cvtepi32_ps(index));
}

VELORIN_AVX2_INLINE __m256 mixOf(__m256 lo, __m256 hi, __m256 weightLo, __m256 weightHi) {
    return _mm256_add_ps(_mm256_mul_ps(lo, weightLo), _mm256_mul_ps(hi, weightHi));
}

struct KeyWeights {
    __m256 gr, fr, gg, fg, gb, fb, scale;
    __m256 on[8];  // the kept corners, as lane masks
};

// One channel of eight pixels interpolated from its corner values, kept or zero.
VELORIN_AVX2_INLINE __m256 keyChannel(const KeyWeights& w, const __m256 corner[8]) {
    __m256 c[8];
    for (int j = 0; j < 8; ++j) c[j] = _mm256_and_ps(w.on[j], corner[j]);
    const __m256 low = mixOf(mixOf(c[0], c[1], w.gr, w.fr), mixOf(c[2], c[3], w.gr, w.fr), w.gg, w.fg);
    const __m256 high = mixOf(mixOf(c[4], c[5], w.gr, w.fr), mixOf(c[6], c[7], w.gr, w.fr), w.gg, w.fg);
    return mixOf(low, high, w.gb, w.fb);
}

// v times `factor`, clamped to 0..255 and rounded to a whole number in each lane.
VELORIN_AVX2_INLINE __m256i roundedLanes(__m256 v, __m256 factor) {
    const __m256 clamped =
        _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(v, factor), _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    return _mm256_cvttps_epi32(_mm256_add_ps(clamped, _mm256_set1_ps(0.5f)));
}

// The cells of eight pixels, by lower grid point along each axis.
struct KeyCells {
    __m256i b, g, r, at;
};

VELORIN_AVX2_INLINE KeyCells keyCells(__m256i w, __m256i scaled, __m256i n) {
    const __m256i byte = _mm256_set1_epi32(0xff);
    KeyCells c;
    c.b = gridIndex(_mm256_and_si256(w, byte), scaled);
    c.g = gridIndex(_mm256_and_si256(_mm256_srli_epi32(w, 8), byte), scaled);
    c.r = gridIndex(_mm256_and_si256(_mm256_srli_epi32(w, 16), byte), scaled);
    c.at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(c.b, n), c.g), n), c.r);
    return c;
}

// The corner bytes of eight cells, read as 32-bit words (the table's spare
// bytes keep the last in bounds).
VELORIN_AVX2_INLINE __m256i keptCorners(const KeyLookup& k, __m256i at) {
    return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(k.corners), at, 1),
                            _mm256_set1_epi32(0xff));
}

// Eight pixels interpolated, lane by lane in keyLookUp's order.
VELORIN_AVX2_INLINE __m256i keyGroupAvx2(const KeyLookup& k, __m256i w) {
    const __m256i byte = _mm256_set1_epi32(0xff);
    const __m256i last = _mm256_set1_epi32(static_cast<int>(k.n - 1));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 onef = _mm256_set1_ps(1.0f);
    const KeyCells c = keyCells(w, _mm256_set1_epi32(static_cast<int>((k.n - 1) * 32897)),
                                _mm256_set1_epi32(static_cast<int>(k.n)));
    const __m256i kept = keptCorners(k, c.at);
    KeyWeights weights;
    weights.fb = stepFraction(_mm256_and_si256(w, byte), c.b, last);
    weights.fg = stepFraction(_mm256_and_si256(_mm256_srli_epi32(w, 8), byte), c.g, last);
    weights.fr = stepFraction(_mm256_and_si256(_mm256_srli_epi32(w, 16), byte), c.r, last);
    weights.gb = _mm256_sub_ps(onef, weights.fb), weights.gg = _mm256_sub_ps(onef, weights.fg);
    weights.gr = _mm256_sub_ps(onef, weights.fr);
    weights.scale = _mm256_cvtepi32_ps(_mm256_srli_epi32(w, 24));
    for (int j = 0; j < 8; ++j) {
        const __m256i bit = _mm256_set1_epi32(1 << j);
        weights.on[j] = _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(kept, bit), bit));
    }
    const float* grid = k.grid.data();
    const __m256 r0 = _mm256_i32gather_ps(grid, c.r, 4);
    const __m256 r1 = _mm256_i32gather_ps(grid, _mm256_min_epi32(_mm256_add_epi32(c.r, one), last), 4);
    const __m256 g0 = _mm256_i32gather_ps(grid, c.g, 4);
    const __m256 g1 = _mm256_i32gather_ps(grid, _mm256_min_epi32(_mm256_add_epi32(c.g, one), last), 4);
    const __m256 b0 = _mm256_i32gather_ps(grid, c.b, 4);
    const __m256 b1 = _mm256_i32gather_ps(grid, _mm256_min_epi32(_mm256_add_epi32(c.b, one), last), 4);
    // Corner j lies dr = j & 1, dg = (j >> 1) & 1, db = j >> 2 up.
    const __m256 reds[8] = {r0, r1, r0, r1, r0, r1, r0, r1};
    const __m256 greens[8] = {g0, g0, g1, g1, g0, g0, g1, g1};
    const __m256 blues[8] = {b0, b0, b0, b0, b1, b1, b1, b1};
    const __m256 ones[8] = {onef, onef, onef, onef, onef, onef, onef, onef};
    // Straight alpha, as straighten() makes it.
    const __m256 a = keyChannel(weights, ones);
    const __m256 unmultiply =
        _mm256_and_ps(_mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_GT_OQ), _mm256_div_ps(_mm256_set1_ps(255.0f), a));
    const __m256i red = roundedLanes(keyChannel(weights, reds), unmultiply);
    const __m256i green = roundedLanes(keyChannel(weights, greens), unmultiply);
    const __m256i blue = roundedLanes(keyChannel(weights, blues), unmultiply);
    const __m256i alpha = roundedLanes(a, weights.scale);
    return _mm256_or_si256(_mm256_or_si256(blue, _mm256_slli_epi32(green, 8)),
                           _mm256_or_si256(_mm256_slli_epi32(red, 16), _mm256_slli_epi32(alpha, 24)));
}

// For each mask of eight lanes, the lanes whose bit is set, packed to the
// front: a permutation for _mm256_permutevar8x32_epi32.
constexpr std::array<std::array<int32_t, 8>, 256> lanePacking() {
    std::array<std::array<int32_t, 8>, 256> table{};
    for (int mask = 0; mask < 256; ++mask) {
        int at = 0;
        for (int lane = 0; lane < 8; ++lane)
            if (mask >> lane & 1) table[mask][at++] = lane;
    }
    return table;
}
alignas(32) constexpr std::array<std::array<int32_t, 8>, 256> kLanePacking = lanePacking();

// keyLookUp eight pixels at a time. Where a cell is keyed or kept whole the
// shortcut is written; the positions of the other pixels are packed into a
// list without a branch, and after each run of pixels they are interpolated
// eight at a time, so that neither loop waits on a mispredicted branch and
// every interpolation serves eight such pixels. In place is safe: the
// shortcut writes those pixels unchanged. Returns how many pixels it did (a
// multiple of eight).
VELORIN_AVX2 int keyRowAvx2(const KeyLookup& k, const uint8_t* in, uint8_t* out, int width) {
    constexpr int kRun = 2048;  // pixels
    const __m256i byte = _mm256_set1_epi32(0xff);
    const __m256i scaled = _mm256_set1_epi32(static_cast<int>((k.n - 1) * 32897));
    const __m256i n = _mm256_set1_epi32(static_cast<int>(k.n));
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const int whole = width & ~7;
    alignas(32) int32_t mixed[kRun + 8];
    int x = 0;
    while (x < whole) {
        const int end = whole - x > kRun ? x + kRun : whole;
        int count = 0;
        for (; x < end; x += 8) {
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * x));
            alignas(32) uint32_t at[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(at), keyCells(w, scaled, n).at);
            const uint8_t* t = k.corners;
            const uint64_t bytes = uint64_t{t[at[0]]} | uint64_t{t[at[1]]} << 8 | uint64_t{t[at[2]]} << 16 |
                                   uint64_t{t[at[3]]} << 24 | uint64_t{t[at[4]]} << 32 | uint64_t{t[at[5]]} << 40 |
                                   uint64_t{t[at[6]]} << 48 | uint64_t{t[at[7]]} << 56;
            const __m256i kept = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(bytes)));
            const __m256i gone = _mm256_cmpeq_epi32(kept, _mm256_setzero_si256());
            const __m256i all = _mm256_cmpeq_epi32(kept, byte);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_andnot_si256(gone, w));
            const unsigned rest =
                ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(gone, all)))) & 0xffu;
            const __m256i packing = _mm256_load_si256(reinterpret_cast<const __m256i*>(kLanePacking[rest].data()));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(mixed + count),
                                _mm256_permutevar8x32_epi32(_mm256_add_epi32(lanes, _mm256_set1_epi32(x)), packing));
            count += __builtin_popcount(rest);
        }
        if (count == 0) continue;
        // The last eight are filled up with the last pixel: done twice, the same bytes.
        for (int i = count; i % 8; ++i) mixed[i] = mixed[count - 1];
        for (int i = 0; i < count; i += 8) {
            const __m256i at = _mm256_load_si256(reinterpret_cast<const __m256i*>(mixed + i));
            const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(in), _mm256_slli_epi32(at, 2), 1);
            alignas(32) uint32_t result[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(result), keyGroupAvx2(k, w));
            for (int j = 0; j < 8; ++j) std::memcpy(out + 4 * mixed[i + j], &result[j], 4);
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

Error applyKeyCube(const Buffer& source, const Buffer& destination, const uint8_t* corners, int dimension) {
    if (!corners) return Error::nullPointerArgument;
    if (dimension < 2 || dimension > 256) return Error::invalidParameter;
    if (!source.valid(4) || !destination.valid(4)) return Error::invalidRowBytes;
    if (source.width != destination.width || source.height != destination.height) return Error::bufferSizeMismatch;
    const KeyLookup k = keyLookupOf(corners, dimension);
#if defined(VELORIN_CUBE_AVX2)
    const bool wide = cpuHasAvx2();
#endif
    for (int y = 0; y < source.height; ++y) {
        const uint8_t* in = source.row(y);
        uint8_t* out = destination.row(y);
        int x = 0;
#if defined(VELORIN_CUBE_AVX2)
        if (wide) x = keyRowAvx2(k, in, out, source.width);
#endif
        for (; x < source.width; ++x) keyLookUp(k, in + 4 * x, out + 4 * x);
    }
    return Error::none;
}

}  // namespace velorin::imaging
