// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/color/LutKernel.h"
#include "platform/imaging/CpuFeatures.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velorin {

std::size_t lutLookupBaseline(const uint32_t* entries, uint8_t* pixels, std::size_t count, uint32_t* misses,
                              uint32_t first) {
    std::size_t missed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, pixels + 4 * i, 4);
        const uint32_t entry = entries[lutEntryIndex(pixel)];
        if (entry & 0x80000000u) {  // done, read as the vector loop reads it
            pixel = (pixel & 0xff000000u) | (entry & 0x00ffffffu);
            std::memcpy(pixels + 4 * i, &pixel, 4);
        } else {
            misses[missed++] = first + static_cast<uint32_t>(i);
        }
    }
    return missed;
}

#if defined(__x86_64__)

bool lutKernelAvailable() { return imaging::cpuHasAvx2(); }

namespace {

// std::max(a, b) and std::clamp(v, lo, hi) exactly, signed zeros included.
VELORIN_AVX2_INLINE __m256 maxOf(__m256 a, __m256 b) { return _mm256_blendv_ps(a, b, _mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
VELORIN_AVX2_INLINE __m256 clampOf(__m256 v, __m256 lo, __m256 hi) {
    const __m256 upper = _mm256_blendv_ps(v, hi, _mm256_cmp_ps(hi, v, _CMP_LT_OQ));
    return _mm256_blendv_ps(upper, lo, _mm256_cmp_ps(v, lo, _CMP_LT_OQ));
}

struct Constants {
    __m256 zero, one, s, n, bias, step, w, h, wLast, hLast, c255;
    __m256i lastColumn, lastRow, planeSize, byteMask;
};

// One axis of the bilinear lookup: the lower and upper indices (bounded to
// the table) and the fraction, as the one-pixel path computes them.
struct Axis {
    __m256i i0, i1;
    __m256 frac;
};

VELORIN_AVX2_INLINE Axis axis(__m256 position, __m256 last, __m256i lastIndex, __m256 one) {
    const __m256 next = _mm256_blendv_ps(last, _mm256_add_ps(position, one), _mm256_cmp_ps(position, last, _CMP_LT_OQ));
    const __m256i whole = _mm256_cvttps_epi32(position);
    return {_mm256_min_epi32(whole, lastIndex), _mm256_min_epi32(_mm256_cvttps_epi32(next), lastIndex),
            _mm256_sub_ps(position, _mm256_cvtepi32_ps(whole))};
}

struct Rgb {
    __m256 c[3];
};

VELORIN_AVX2_INLINE void texel(const uint8_t* texels, __m256i offset, __m256i mask, __m256 out[3]) {
    const __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int*>(texels), offset, 1);
    out[0] = _mm256_cvtepi32_ps(_mm256_and_si256(word, mask));
    out[1] = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(word, 8), mask));
    out[2] = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(word, 16), mask));
}

// Bilinear(u, v) of the table seen as a W x H picture.
VELORIN_AVX2_INLINE Rgb bilinear(const uint8_t* texels, const Constants& k, __m256 u, const Axis& row) {
    const __m256 X = _mm256_mul_ps(k.w, clampOf(u, k.zero, k.one));
    const Axis column = axis(X, k.wLast, k.lastColumn, k.one);
    const __m256i three = _mm256_set1_epi32(3);
    const __m256i top = _mm256_mullo_epi32(row.i0, k.planeSize), bottom = _mm256_mullo_epi32(row.i1, k.planeSize);
    __m256 t00[3], t10[3], t01[3], t11[3];
    texel(texels, _mm256_mullo_epi32(_mm256_add_epi32(top, column.i0), three), k.byteMask, t00);
    texel(texels, _mm256_mullo_epi32(_mm256_add_epi32(top, column.i1), three), k.byteMask, t10);
    texel(texels, _mm256_mullo_epi32(_mm256_add_epi32(bottom, column.i0), three), k.byteMask, t01);
    texel(texels, _mm256_mullo_epi32(_mm256_add_epi32(bottom, column.i1), three), k.byteMask, t11);
    const __m256 fx = column.frac, fy = row.frac;
    const __m256 gx = _mm256_sub_ps(k.one, fx), gy = _mm256_sub_ps(k.one, fy);
    Rgb out;
    for (int c = 0; c < 3; ++c) {
        const __m256 a = _mm256_mul_ps(_mm256_mul_ps(t00[c], gx), gy);
        const __m256 b = _mm256_mul_ps(_mm256_mul_ps(t10[c], fx), gy);
        const __m256 d = _mm256_mul_ps(_mm256_mul_ps(t01[c], gx), fy);
        const __m256 e = _mm256_mul_ps(_mm256_mul_ps(t11[c], fx), fy);
        out.c[c] = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(a, b), d), e);
    }
    return out;
}

VELORIN_AVX2_INLINE __m256i toByte(__m256 value) {
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(value), _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

}  // namespace

VELORIN_AVX2 void lutKernel(const LutKernelTable& table, uint8_t* pixels, std::size_t groups) {
    // The scalar constants, computed as the one-pixel path computes them.
    const float N = static_cast<float>(table.size);
    const float s = static_cast<float>(table.size - 1) / N;
    const float W = static_cast<float>(table.size * table.size);
    const float H = N;
    Constants k;
    k.zero = _mm256_setzero_ps();
    k.one = _mm256_set1_ps(1.0f);
    k.s = _mm256_set1_ps(s);
    k.n = _mm256_set1_ps(N);
    k.bias = _mm256_set1_ps(0.5f / N);
    k.step = _mm256_set1_ps(1.0f / N);
    k.w = _mm256_set1_ps(W);
    k.h = _mm256_set1_ps(H);
    k.wLast = _mm256_set1_ps(W - 1.0f);
    k.hLast = _mm256_set1_ps(H - 1.0f);
    k.c255 = _mm256_set1_ps(255.0f);
    k.lastColumn = _mm256_set1_epi32(static_cast<int>(table.size * table.size - 1));
    k.lastRow = _mm256_set1_epi32(static_cast<int>(table.size - 1));
    k.planeSize = _mm256_set1_epi32(static_cast<int>(table.size * table.size));
    k.byteMask = _mm256_set1_epi32(0xff);
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xff000000u));

    for (std::size_t g = 0; g < groups; ++g, pixels += 32) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
        const __m256i b0 = _mm256_and_si256(px, k.byteMask);
        const __m256i b1 = _mm256_and_si256(_mm256_srli_epi32(px, 8), k.byteMask);
        const __m256i b2 = _mm256_and_si256(_mm256_srli_epi32(px, 16), k.byteMask);
        const __m256 x = _mm256_div_ps(_mm256_cvtepi32_ps(b0), k.c255);
        const __m256 y = _mm256_div_ps(_mm256_cvtepi32_ps(b1), k.c255);
        const __m256 z = _mm256_div_ps(_mm256_cvtepi32_ps(b2), k.c255);

        const __m256 t = _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(z, k.s), k.n), k.bias);
        const __m256 slice = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(t));
        const __m256 f = _mm256_sub_ps(t, slice);
        const __m256 u = _mm256_div_ps(maxOf(_mm256_add_ps(_mm256_mul_ps(x, k.s), slice), k.zero), k.n);
        const __m256 v = maxOf(_mm256_mul_ps(y, k.s), k.zero);
        const __m256 u2 = _mm256_add_ps(u, k.step);

        const Axis row = axis(_mm256_mul_ps(k.h, clampOf(v, k.zero, k.one)), k.hLast, k.lastRow, k.one);
        const Rgb A = bilinear(table.texels, k, u, row);
        const Rgb B = bilinear(table.texels, k, u2, row);
        const __m256 atA = _mm256_cmp_ps(f, k.zero, _CMP_EQ_OQ);
        const __m256 atB = _mm256_cmp_ps(f, k.one, _CMP_EQ_OQ);
        __m256i bytes[3];
        for (int c = 0; c < 3; ++c) {
            const __m256 lerp = _mm256_add_ps(A.c[c], _mm256_mul_ps(f, _mm256_sub_ps(B.c[c], A.c[c])));
            const __m256 r = _mm256_blendv_ps(_mm256_blendv_ps(lerp, B.c[c], atB), A.c[c], atA);
            bytes[c] = toByte(r);
        }
        const __m256i out = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(px, alphaMask), bytes[0]),
            _mm256_or_si256(_mm256_slli_epi32(bytes[1], 8), _mm256_slli_epi32(bytes[2], 16)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), out);
    }
}

namespace {

// The byte offsets of eight pixel words' entries, 4 * lutEntryIndex: the
// low three bits of each byte and the high five are gathered by multiplying
// bytes and adding pairs, so no bit lands on another.
VELORIN_AVX2_INLINE __m256i entryOffsets(__m256i px) {
    const __m256i low = _mm256_maddubs_epi16(_mm256_and_si256(px, _mm256_set1_epi32(0x07070707)), _mm256_set1_epi32(0x00010840));
    const __m256i high = _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi32(px, 3), _mm256_set1_epi32(0x1f1f1f1f)),
                                              _mm256_set1_epi32(0x00010120));
    // low: 64 * (b0 & 7) + 8 * (b1 & 7) | b2 & 7; high: 32 * (b0 >> 3) + (b1 >> 3) | b2 >> 3
    return _mm256_or_si256(_mm256_madd_epi16(low, _mm256_set1_epi32(0x00040004)),
                           _mm256_slli_epi32(_mm256_madd_epi16(high, _mm256_set1_epi32(0x00010020)), 11));
}

VELORIN_AVX2_INLINE void prefetchAt(const uint8_t* entries, uint64_t offset) {
    _mm_prefetch(reinterpret_cast<const char*>(entries + offset), _MM_HINT_T0);
}

// Stores the entry offsets of eight pixels in `slot` and starts loading
// their lines, from the offsets still in the register.
VELORIN_AVX2_INLINE void fetchEntries(const uint8_t* entries, const uint8_t* pixels, uint32_t* slot) {
    const __m256i offsets = entryOffsets(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(slot), offsets);
    const __m128i low = _mm256_castsi256_si128(offsets), high = _mm256_extracti128_si256(offsets, 1);
    const auto a = static_cast<uint64_t>(_mm_cvtsi128_si64(low)), b = static_cast<uint64_t>(_mm_extract_epi64(low, 1));
    const auto c = static_cast<uint64_t>(_mm_cvtsi128_si64(high)), d = static_cast<uint64_t>(_mm_extract_epi64(high, 1));
    prefetchAt(entries, static_cast<uint32_t>(a));
    prefetchAt(entries, a >> 32);
    prefetchAt(entries, static_cast<uint32_t>(b));
    prefetchAt(entries, b >> 32);
    prefetchAt(entries, static_cast<uint32_t>(c));
    prefetchAt(entries, c >> 32);
    prefetchAt(entries, static_cast<uint32_t>(d));
    prefetchAt(entries, d >> 32);
}

VELORIN_AVX2_INLINE int entryAt(const uint8_t* entries, uint32_t offset) {
    int entry;
    std::memcpy(&entry, entries + offset, 4);
    return entry;
}

}  // namespace

// The entries of a frame's colours lie scattered over the 64 MiB cache, so
// each load would wait for memory on its own. The lines of the pixels 128
// ahead are fetched while the current ones are looked up, so that their
// waits overlap (nearer leaves the wait uncovered, further gains nothing);
// the offsets wait in a ring until their pixels come up. The pass is bound
// by those waits and by its instruction count, so a pixel costs few
// instructions: the prefetches take their offsets from the register, and
// a done entry's top bit both selects the lanes and reports the misses.
// The function starts on a cache line: the loop's speed follows where its
// code falls.
VELORIN_AVX2 __attribute__((aligned(64))) std::size_t lutLookup(const uint32_t* entries, uint8_t* pixels, std::size_t count, uint32_t* misses) {
    constexpr std::size_t kAhead = 16, kRing = 32;  // groups of eight pixels
    static_assert((kRing & (kRing - 1)) == 0 && kRing > kAhead, "the ring holds the groups in flight");
    alignas(32) uint32_t ring[8 * kRing];
    const uint8_t* base = reinterpret_cast<const uint8_t*>(entries);
    const std::size_t groups = count / 8;
    for (std::size_t g = 0; g < kAhead && g < groups; ++g) fetchEntries(base, pixels + 32 * g, ring + 8 * g);

    // Hits take the entry's colour and keep their fourth byte.
    const __m256i keep = _mm256_set1_epi32(0x00ffffff);
    std::size_t missed = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        if (g + kAhead < groups) fetchEntries(base, pixels + 32 * (g + kAhead), ring + 8 * ((g + kAhead) & (kRing - 1)));
        const uint32_t* slot = ring + 8 * (g & (kRing - 1));
        const __m256i entry =
            _mm256_setr_epi32(entryAt(base, slot[0]), entryAt(base, slot[1]), entryAt(base, slot[2]), entryAt(base, slot[3]),
                              entryAt(base, slot[4]), entryAt(base, slot[5]), entryAt(base, slot[6]), entryAt(base, slot[7]));
        uint8_t* at = pixels + 32 * g;
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256 hit = _mm256_castsi256_ps(_mm256_and_si256(_mm256_or_si256(px, keep), entry));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at),
                            _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(px), hit, _mm256_castsi256_ps(entry))));
        unsigned lanes = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(entry))) & 0xffu;
        for (; lanes; lanes &= lanes - 1) misses[missed++] = static_cast<uint32_t>(8 * g + static_cast<unsigned>(__builtin_ctz(lanes)));
    }
    const std::size_t whole = 8 * groups;
    return missed + lutLookupBaseline(entries, pixels + 4 * whole, count - whole, misses + missed, static_cast<uint32_t>(whole));
}

#else

bool lutKernelAvailable() { return false; }
void lutKernel(const LutKernelTable&, uint8_t*, std::size_t) {}
std::size_t lutLookup(const uint32_t* entries, uint8_t* pixels, std::size_t count, uint32_t* misses) {
    return lutLookupBaseline(entries, pixels, count, misses, 0);
}

#endif

}  // namespace velorin
