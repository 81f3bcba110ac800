// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/color/LutEngine.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "engine/color/LutCubeFile.h"
#include "engine/color/LutKernel.h"

namespace velorin {
namespace {

// Recolours pixels through a 3-D table and remembers the result of each colour it meets. apply()
// works in chunks: a lookup pass rewrites the cached colours and lists the positions of the
// others, which applyMisses() then interpolates, writes back and enters. warm() sends a copy of
// the pixels down the same path for the sake of the entries alone. Both need loadLut() first. The
// vector kernel and interpolate() have to agree to the byte, as the processor decides which of
// them fills the cache.
static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");

// Large pages keep the first frame's page faults few (one per 8 of the 256
// values of byte 0) and the lookups' address translations cached.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kCacheBytes = 4 * kLutEntries;
// The misses of one chunk of pixels are interpolated together; long chunks
// keep the lookups' read-ahead running.
constexpr std::size_t kMissChunk = 8192;

uint8_t truncateToByte(float value) {
    const int truncated = static_cast<int>(value);
    return static_cast<uint8_t>(std::clamp(truncated, 0, 255));
}

}  // namespace

LutEngine::LutEngine() : avx2_(lutKernelAvailable()) {
    // Anonymous pages read as zero (no entry done) and cost memory only when
    // written, so the cache is never cleared.
    mappingSize_ = kCacheBytes + kLargePage;
    mapping_ = mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping_ == MAP_FAILED) {
        mapping_ = nullptr;
        throw std::bad_alloc();
    }
    const auto address = reinterpret_cast<std::uintptr_t>(mapping_);
    // Rounds the start up to a 2 MiB boundary; the extra large page in the mapping covers the
    // bytes skipped, so the full cache still fits.
    const std::uintptr_t aligned = (address + kLargePage - 1) & ~(kLargePage - 1);
    entries_ = reinterpret_cast<uint32_t*>(aligned);
    madvise(entries_, kCacheBytes, MADV_HUGEPAGE);  // advice only: small pages work as well
}

LutEngine::~LutEngine() {
    // Unmapping takes the address mmap returned, not entries_, which may have been rounded up.
    if (mapping_) munmap(mapping_, mappingSize_);
}

void LutEngine::loadLut(const std::string& path) {
    // A refused file throws here, before any member has changed.
    LutCube cube = LutCubeFile::read(path);
    paddedTable_ = cube.table;
    // The last texel starts three bytes before the table's end, so reading it as a 32-bit word
    // runs one byte past it.
    paddedTable_.resize(cube.table.size() + 4, 0);
    title_ = std::move(cube.title);
    size_ = cube.size;
    planeSize_ = cube.size * cube.size;
    channels_ = 3;
    // Moved last, because the padded copy above is made from the same vector.
    table_ = std::move(cube.table);
}

// Reads the table as a picture N * N wide and N high, with red and blue across and green down, and
// returns unrounded values on the 0..255 scale.
std::array<float, 3> LutEngine::bilinear(float u, float v) const {
    const float W = static_cast<float>(planeSize_);
    const float H = static_cast<float>(size_);
    u = std::clamp(u, 0.0f, 1.0f);
    v = std::clamp(v, 0.0f, 1.0f);
    const float X = W * u;
    const float Y = H * v;
    // The upper neighbour stops at the last column, so an edge texel is blended with itself.
    const float X1 = X < W - 1.0f ? X + 1.0f : W - 1.0f;
    const float Y1 = Y < H - 1.0f ? Y + 1.0f : H - 1.0f;
    // The indices cannot leave the table for inputs 0..1; the bound keeps it so.
    const uint32_t lastColumn = planeSize_ - 1, lastRow = size_ - 1;
    const uint32_t x0 = std::min(static_cast<uint32_t>(X), lastColumn);
    const uint32_t y0 = std::min(static_cast<uint32_t>(Y), lastRow);
    const uint32_t x1 = std::min(static_cast<uint32_t>(X1), lastColumn);
    const uint32_t y1 = std::min(static_cast<uint32_t>(Y1), lastRow);
    const float fx = X - static_cast<float>(static_cast<uint32_t>(X));
    const float fy = Y - static_cast<float>(static_cast<uint32_t>(Y));
    const uint8_t* t00 = &table_[3 * (static_cast<std::size_t>(y0) * planeSize_ + x0)];
    const uint8_t* t10 = &table_[3 * (static_cast<std::size_t>(y0) * planeSize_ + x1)];
    const uint8_t* t01 = &table_[3 * (static_cast<std::size_t>(y1) * planeSize_ + x0)];
    const uint8_t* t11 = &table_[3 * (static_cast<std::size_t>(y1) * planeSize_ + x1)];
    std::array<float, 3> out{};
    for (int c = 0; c < 3; ++c) {
        // The four weights add up to 1. The order of products and sums matches the vector kernel;
        // regrouping could change a last bit and with it a truncated byte.
        const float a = static_cast<float>(t00[c]) * (1.0f - fx) * (1.0f - fy);
        const float b = static_cast<float>(t10[c]) * fx * (1.0f - fy);
        const float d = static_cast<float>(t01[c]) * (1.0f - fx) * fy;
        const float e = static_cast<float>(t11[c]) * fx * fy;
        out[c] = a + b + d + e;
    }
    return out;
}

// Makes one bilinear read in each of two neighbouring blue slices and blends them by the blue
// fraction.
std::array<uint8_t, 3> LutEngine::interpolate(uint8_t p0, uint8_t p1, uint8_t p2) const {
    const float N = static_cast<float>(size_);
    const float s = static_cast<float>(size_ - 1) / N;
    const float x = static_cast<float>(p0) / 255.0f;
    const float y = static_cast<float>(p1) / 255.0f;
    const float z = static_cast<float>(p2) / 255.0f;

    // For N = 32 and p2 = 255, t is 31 - 1/64 = 30.984375, which gives slice 30 and f = 0.984375.
    const float t = z * s * N - 0.5f / N;
    const float slice = static_cast<float>(static_cast<int>(t));
    const float f = t - slice;  // slightly negative when z is 0
    // Scaling by s keeps red inside its slice: with N = 32, p0 = 255 and slice 30, the column is
    // 30 * 32 + 31 = 991, the slice's last.
    const float u = std::max(x * s + slice, 0.0f) / N;
    const float v = std::max(y * s, 0.0f);
    const float u2 = u + 1.0f / N;

    const std::array<float, 3> A = bilinear(u, v);
    std::array<float, 3> result = A;
    if (f != 0.0f) {
        const std::array<float, 3> B = bilinear(u2, v);
        if (f == 1.0f) {
            result = B;
        } else {
            for (int c = 0; c < 3; ++c) result[c] = A[c] + f * (B[c] - A[c]);
        }
    }
    return {truncateToByte(result[0]), truncateToByte(result[1]), truncateToByte(result[2])};
}

void LutEngine::apply(uint8_t* pixels, int32_t width, int32_t height) {
    // Sizes below 1 must be turned away before the casts, where a negative one would become huge.
    if (!pixels || !hasTable() || width < 1 || height < 1) return;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Has room for a chunk in which every pixel misses.
    uint32_t misses[kMissChunk];
    for (std::size_t done = 0; done < count; done += kMissChunk) {
        const std::size_t n = std::min(kMissChunk, count - done);
        uint8_t* chunk = pixels + 4 * done;
        const std::size_t missed =
            avx2_ ? lutLookup(entries_, chunk, n, misses) : lutLookupBaseline(entries_, chunk, n, misses, 0);
        // A colour that misses twice in one chunk is interpolated twice and enters the same
        // result.
        if (missed) applyMisses(chunk, misses, missed);
    }
}

void LutEngine::warm(const uint8_t* pixels, int32_t width, int32_t height) {
    if (!pixels || !hasTable() || width < 1 || height < 1) return;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Each chunk is recoloured in a copy of its own.
    std::vector<uint8_t> chunk(4 * std::min(kMissChunk, count));
    for (std::size_t done = 0; done < count; done += kMissChunk) {
        const std::size_t n = std::min(kMissChunk, count - done);
        std::memcpy(chunk.data(), pixels + 4 * done, 4 * n);
        apply(chunk.data(), static_cast<int32_t>(n), 1);
    }
}

void LutEngine::applyMisses(uint8_t* pixels, const uint32_t* misses, std::size_t count) {
    constexpr std::size_t kGroup = 8, kBatch = 256;
    uint32_t batch[kBatch];
    for (std::size_t first = 0; first < count; first += kBatch) {
        const std::size_t n = std::min(kBatch, count - first);
        for (std::size_t i = 0; i < n; ++i) std::memcpy(&batch[i], pixels + 4 * misses[first + i], 4);
        std::size_t evaluated = 0;
        if (avx2_) {
            // Rounds up to whole groups: n = 10 gives 2 groups with 6 filler slots. kBatch is a
            // multiple of 8, so the filler stays inside the array.
            const std::size_t groups = (n + kGroup - 1) / kGroup;
            // The last group is filled up with the first pixel's colour.
            for (std::size_t i = n; i < groups * kGroup; ++i) batch[i] = batch[0];
            uint32_t inputs[kBatch];
            // The kernel overwrites batch with results, but the entries are indexed by the input
            // colours.
            std::memcpy(inputs, batch, 4 * n);
            lutKernel(LutKernelTable{paddedTable_.data(), size_}, reinterpret_cast<uint8_t*>(batch), groups);
            for (std::size_t i = 0; i < n; ++i) {
                // The done mark takes the place of the fourth byte, so one entry serves a colour
                // whatever its fourth byte is.
                entries_[lutEntryIndex(inputs[i])] = (batch[i] & 0x00ffffffu) | kLutEntryDone;
                std::memcpy(pixels + 4 * misses[first + i], &batch[i], 4);
            }
            evaluated = n;
        }
        // Handles the whole batch when there is no vector kernel, and nothing after it has run.
        for (std::size_t i = evaluated; i < n; ++i) {
            uint8_t* pixel = pixels + 4 * misses[first + i];
            const std::array<uint8_t, 3> value = interpolate(pixel[0], pixel[1], pixel[2]);
            entries_[lutEntryIndex(batch[i])] =
                value[0] | (uint32_t{value[1]} << 8) | (uint32_t{value[2]} << 16) | kLutEntryDone;
            pixel[0] = value[0];
            pixel[1] = value[1];
            pixel[2] = value[2];
        }
    }
}

}  // namespace velorin
