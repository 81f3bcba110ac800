// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/PlaneUpscale.h"

#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/imaging/CpuFeatures.h"
#include "platform/imaging/VectorClones.h"

namespace velorin::imaging {

namespace {

// The 16.16 step between the source positions of neighbouring output pixels.
int32_t stepOf(int from, int to) {
    return static_cast<int32_t>(((static_cast<int64_t>(from) << 16) - 0x00010001) / (to - 1));
}

}  // namespace

// Kept per thread across calls: where each output column reads, and the
// two source rows resampled across that the current output row blends.
struct PlaneUpscale::Scratch {
    std::vector<int32_t> left;
    std::vector<uint8_t> weight;  // 7 bits, of the right neighbour
    std::vector<uint8_t> lines;   // two rows of `to` bytes
    // For the vector loop: per run of 16 output columns, where its sixteen
    // source bytes start, and each column's left neighbour among them.
    std::vector<int32_t> runStart;
    std::vector<uint8_t> runOffset;
    int vectorColumns = 0;  // the columns those runs cover, from the first
};

namespace {

using UpscaleScratch = PlaneUpscale::Scratch;

// Output columns a run: its left and right neighbours must lie within the
// sixteen source bytes from its first column's (as they do for the
// enlargements of a matte, which step well below one source pixel a
// column; where they do not, the plain loop takes the rest of the row).
constexpr int kUpscaleRun = 16;

// out[i] = (s[left[i]] * (128 - w[i]) + s[left[i] + 1] * w[i] + 64) >> 7
void acrossRow(uint8_t* __restrict out, const uint8_t* __restrict s, const int32_t* __restrict left,
               const uint8_t* __restrict weight, int first, int count) {
    for (int i = first; i < count; ++i) {
        const int a = s[left[i]], b = s[left[i] + 1], f = weight[i];
        out[i] = static_cast<uint8_t>((a * (128 - f) + b * f + 64) >> 7);
    }
}

// The runs of 16 columns, two a step: each run's bytes loaded once and
// shuffled into the left and right neighbours of its columns, the same
// sums in 16 bits.
#if defined(__x86_64__)
// (a * (128 - f) + b * f + 64) >> 7 in 16-bit lanes.
VELORIN_AVX2_INLINE __m256i blendSixteens(__m256i a, __m256i b, __m256i f) {
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(a, _mm256_sub_epi16(_mm256_set1_epi16(128), f)),
                                         _mm256_mullo_epi16(b, f));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(64)), 7);
}

VELORIN_AVX2 void acrossRunsAvx2(uint8_t* out, const uint8_t* s, const UpscaleScratch& scratch) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1);
    for (int i = 0; i < scratch.vectorColumns; i += 2 * kUpscaleRun) {
        const std::size_t run = static_cast<std::size_t>(i / kUpscaleRun);
        const __m256i bytes =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s + scratch.runStart[run + 1]),
                                reinterpret_cast<const __m128i*>(s + scratch.runStart[run]));
        const __m256i offset = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(scratch.runOffset.data() + i));
        const __m256i a = _mm256_shuffle_epi8(bytes, offset);
        const __m256i b = _mm256_shuffle_epi8(bytes, _mm256_add_epi8(offset, one));
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(scratch.weight.data() + i));
        const __m256i low = blendSixteens(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero),
                                          _mm256_unpacklo_epi8(f, zero));
        const __m256i high = blendSixteens(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero),
                                           _mm256_unpackhi_epi8(f, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(low, high));
    }
}
#endif

// One source row resampled across into `out`.
void acrossSourceRow(uint8_t* out, const uint8_t* s, const UpscaleScratch& scratch, int width) {
    int first = 0;
#if defined(__x86_64__)
    if (scratch.vectorColumns > 0 && cpuHasAvx2()) {
        acrossRunsAvx2(out, s, scratch);
        first = scratch.vectorColumns;
    }
#endif
    acrossRow(out, s, scratch.left.data(), scratch.weight.data(), first, width);
}

// The runs for the vector loop: pairs of runs of 16 columns from the first,
// as far as each run's neighbours lie within its sixteen source bytes and
// those inside the source row. The scratch holds room for `width` columns
// already, so nothing is allocated.
void planRuns(UpscaleScratch& scratch, int width, int sourceWidth) {
    scratch.runStart.clear();
    int columns = 0;
    for (; columns + 2 * kUpscaleRun <= width; columns += 2 * kUpscaleRun) {
        const int32_t a = scratch.left[static_cast<std::size_t>(columns)];
        const int32_t b = scratch.left[static_cast<std::size_t>(columns + kUpscaleRun)];
        const int32_t lastA = scratch.left[static_cast<std::size_t>(columns + kUpscaleRun - 1)];
        const int32_t lastB = scratch.left[static_cast<std::size_t>(columns + 2 * kUpscaleRun - 1)];
        if (a + kUpscaleRun > sourceWidth || b + kUpscaleRun > sourceWidth || lastA + 1 - a >= kUpscaleRun ||
            lastB + 1 - b >= kUpscaleRun)
            break;
        for (int k = 0; k < 2 * kUpscaleRun; ++k) {
            const int32_t start = k < kUpscaleRun ? a : b;
            scratch.runOffset[static_cast<std::size_t>(columns + k)] =
                static_cast<uint8_t>(scratch.left[static_cast<std::size_t>(columns + k)] - start);
        }
        scratch.runStart.push_back(a);
        scratch.runStart.push_back(b);
    }
    scratch.vectorColumns = columns;
}

// A pixel read or written in place in byte rows.
typedef uint32_t __attribute__((may_alias, aligned(1))) Pixel;

// Each pixel of `src` with the bits of `keep` kept and the blend of the two
// lines, (a * (256 - f) + b * f + 128) >> 8, placed at `shift`.
VELORIN_VECTOR_CLONES __attribute__((optimize("O3")))
void insertRow(Pixel* __restrict out, const Pixel* __restrict src, const uint8_t* __restrict upper,
               const uint8_t* __restrict lower, uint32_t f, uint32_t keep, uint32_t shift, int count) {
    const uint32_t g = 256 - f;
    for (int i = 0; i < count; ++i) {
        const uint32_t m = (upper[i] * g + lower[i] * f + 128) >> 8;
        out[i] = (src[i] & keep) | (m << shift);
    }
}

}  // namespace

bool planeUpscaleApplies(int fromWidth, int fromHeight, int toWidth, int toHeight) {
    if (fromWidth < 2 || fromHeight < 2 || toWidth <= fromWidth || toHeight <= fromHeight) return false;
    return !((toWidth + 1) / 2 == fromWidth && (toHeight + 1) / 2 == fromHeight);
}

PlaneUpscale::PlaneUpscale(const Buffer& plane, int width, int height) : plane_(plane), width_(width) {
    if (!plane.data) {
        error_ = Error::nullPointerArgument;
        return;
    }
    if (!plane.valid(1)) {
        error_ = Error::invalidRowBytes;
        return;
    }
    if (!planeUpscaleApplies(plane.width, plane.height, width, height)) {
        error_ = Error::invalidParameter;
        return;
    }
    thread_local Scratch scratch;
    try {
        scratch.left.resize(static_cast<std::size_t>(width));
        scratch.weight.resize(static_cast<std::size_t>(width));
        scratch.lines.resize(2 * static_cast<std::size_t>(width));
        scratch.runOffset.resize(static_cast<std::size_t>(width));
        scratch.runStart.reserve(static_cast<std::size_t>(width / kUpscaleRun));
    } catch (const std::bad_alloc&) {
        error_ = Error::memoryAllocation;
        return;
    }
    scratch_ = &scratch;
    const int32_t dx = stepOf(plane.width, width);
    dy_ = stepOf(plane.height, height);
    for (int i = 0; i < width; ++i) {
        const int32_t x = i * dx;
        scratch.left[static_cast<std::size_t>(i)] = x >> 16;
        scratch.weight[static_cast<std::size_t>(i)] = static_cast<uint8_t>((x >> 9) & 127);
    }
    planRuns(scratch, width, plane.width);
}

// Positions stay below the last source row and column (the step rounds down
// from (from - 1) / (to - 1)), so every right and lower neighbour exists.
const uint8_t* PlaneUpscale::across(int sourceRow) {
    uint8_t* line[2] = {scratch_->lines.data(), scratch_->lines.data() + width_};
    for (int k = 0; k < 2; ++k)
        if (held_[k] == sourceRow) return line[k];
    const int k = held_[0] < held_[1] ? 0 : 1;  // the row above the one kept
    acrossSourceRow(line[k], plane_.row(sourceRow), *scratch_, width_);
    held_[k] = sourceRow;
    return line[k];
}

void PlaneUpscale::insertRow(int y, const uint8_t* src, uint8_t* out, int channel) {
    const int32_t position = y * dy_;
    const int sy = position >> 16;
    const uint8_t* upper = across(sy);
    const uint8_t* lower = across(sy + 1);
    const uint32_t shift = 8 * static_cast<uint32_t>(channel);
    imaging::insertRow(reinterpret_cast<Pixel*>(out), reinterpret_cast<const Pixel*>(src), upper, lower,
                       static_cast<uint32_t>((position >> 8) & 255), ~(0xFFu << shift), shift, width_);
}

Error copyPixelsWithUpscaledPlaneInChannel(const Buffer& src, const Buffer& plane, const Buffer& dst, int channel,
                                           int firstRow, int endRow) {
    if (!src.data || !plane.data || !dst.data) return Error::nullPointerArgument;
    if (!src.valid(4) || !dst.valid(4) || !plane.valid(1)) return Error::invalidRowBytes;
    if (src.width != dst.width || src.height != dst.height) return Error::bufferSizeMismatch;
    if (!planeUpscaleApplies(plane.width, plane.height, dst.width, dst.height) || channel < 0 || channel > 3 ||
        firstRow < 0 || endRow > dst.height || firstRow > endRow)
        return Error::invalidParameter;
    PlaneUpscale upscale(plane, dst.width, dst.height);
    if (upscale.error() != Error::none) return upscale.error();
    for (int y = firstRow; y < endRow; ++y) upscale.insertRow(y, src.row(y), dst.row(y), channel);
    return Error::none;
}

}  // namespace velorin::imaging
