// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/PlaneUpscale.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/imaging/VectorClones.h"

namespace velorin::imaging {

namespace {

// The 16.16 step between the source positions of neighbouring output pixels.
int32_t stepOf(int from, int to) {
    return static_cast<int32_t>(((static_cast<int64_t>(from) << 16) - 0x00010001) / (to - 1));
}

// Kept per thread across calls: where each output column reads, and the
// two source rows resampled across that the current output row blends.
struct UpscaleScratch {
    std::vector<int32_t> left;
    std::vector<uint8_t> weight;  // 7 bits, of the right neighbour
    std::vector<uint8_t> lines;   // two rows of `to` bytes
};

// out[i] = (s[left[i]] * (128 - w[i]) + s[left[i] + 1] * w[i] + 64) >> 7
void acrossRow(uint8_t* __restrict out, const uint8_t* __restrict s, const int32_t* __restrict left,
               const uint8_t* __restrict weight, int count) {
    for (int i = 0; i < count; ++i) {
        const int a = s[left[i]], b = s[left[i] + 1], f = weight[i];
        out[i] = static_cast<uint8_t>((a * (128 - f) + b * f + 64) >> 7);
    }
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

Error copyPixelsWithUpscaledPlaneInChannel(const Buffer& src, const Buffer& plane, const Buffer& dst, int channel,
                                           int firstRow, int endRow) {
    if (!src.data || !plane.data || !dst.data) return Error::nullPointerArgument;
    if (!src.valid(4) || !dst.valid(4) || !plane.valid(1)) return Error::invalidRowBytes;
    if (src.width != dst.width || src.height != dst.height) return Error::bufferSizeMismatch;
    if (!planeUpscaleApplies(plane.width, plane.height, dst.width, dst.height) || channel < 0 || channel > 3 ||
        firstRow < 0 || endRow > dst.height || firstRow > endRow)
        return Error::invalidParameter;
    const int width = dst.width;
    thread_local UpscaleScratch scratch;
    try {
        scratch.left.resize(static_cast<std::size_t>(width));
        scratch.weight.resize(static_cast<std::size_t>(width));
        scratch.lines.resize(2 * static_cast<std::size_t>(width));
    } catch (const std::bad_alloc&) {
        return Error::memoryAllocation;
    }
    const int32_t dx = stepOf(plane.width, width), dy = stepOf(plane.height, dst.height);
    for (int i = 0; i < width; ++i) {
        const int32_t x = i * dx;
        scratch.left[static_cast<std::size_t>(i)] = x >> 16;
        scratch.weight[static_cast<std::size_t>(i)] = static_cast<uint8_t>((x >> 9) & 127);
    }
    // Positions stay below the last source row and column (the step rounds
    // down from (from - 1) / (to - 1)), so every right and lower neighbour
    // exists.
    uint8_t* line[2] = {scratch.lines.data(), scratch.lines.data() + width};
    int held[2] = {-1, -1};
    auto across = [&](int sy) -> const uint8_t* {
        for (int k = 0; k < 2; ++k)
            if (held[k] == sy) return line[k];
        const int k = held[0] < held[1] ? 0 : 1;  // the row above the one kept
        acrossRow(line[k], plane.row(sy), scratch.left.data(), scratch.weight.data(), width);
        held[k] = sy;
        return line[k];
    };
    const uint32_t shift = 8 * static_cast<uint32_t>(channel);
    const uint32_t keep = ~(0xFFu << shift);
    for (int y = firstRow; y < endRow; ++y) {
        const int32_t position = y * dy;
        const int sy = position >> 16;
        const uint8_t* upper = across(sy);
        const uint8_t* lower = across(sy + 1);
        insertRow(reinterpret_cast<Pixel*>(dst.row(y)), reinterpret_cast<const Pixel*>(src.row(y)), upper,
                  lower, static_cast<uint32_t>((position >> 8) & 255), keep, shift, width);
    }
    return Error::none;
}

}  // namespace velorin::imaging
