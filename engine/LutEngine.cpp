// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/LutEngine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "engine/LutCubeFile.h"
#include "engine/LutKernel.h"

namespace velorin {
namespace {

// Recolours pixels through a 3-D table and remembers which colours it has met. loadLut installs a
// table, and apply then takes one of two paths: applyDirect evaluates the table for every pixel
// and marks its colour in seen_, while applyCached calls interpolate only for unseen colours and
// otherwise reads resultCache_. An engine may go from direct to cached but never back, and seen_
// is not cleared. No lock guards this state, so calls that change it must not overlap with others
// on the same engine.
constexpr std::size_t kColours = std::size_t{1} << 24;
static_assert(std::endian::native == std::endian::little, "the seen bits are read as little-endian words");

uint8_t toByte(float value) {
    // Fractions are dropped, not rounded: 254.9 gives 254, and a small negative such as -0.3 gives
    // 0.
    const int truncated = static_cast<int>(value);
    return static_cast<uint8_t>(std::clamp(truncated, 0, 255));
}

}  // namespace

LutEngine::LutEngine()
    // calloc hands out zero pages lazily: only bits that get set cost memory,
    // and the cache is written before it is read.
    : seen_(static_cast<uint8_t*>(std::calloc(kColours / 8, 1))),
      resultCache_(static_cast<uint8_t*>(std::malloc(3 * kColours))),
      direct_(lutKernelAvailable()) {
    // Both pointers already have owners here, so if just one allocation failed the other is freed
    // by the throw.
    if (!seen_ || !resultCache_) throw std::bad_alloc();
}

void LutEngine::loadLut(const std::string& path) {
    LutCube cube = LutCubeFile::read(path);
    // This has to run before table_ and size_ change, because filling the cache calls interpolate,
    // which reads them. If no pixel has been recoloured yet, there is nothing to preserve and the
    // engine stays direct with the new table.
    if (direct_ && anySeen_) {
        // The colours seen so far keep the results of the table they were seen with.
        fillCacheForSeenColours();
        direct_ = false;
    }
    paddedTable_ = cube.table;
    paddedTable_.resize(cube.table.size() + 4, 0);
    title_ = std::move(cube.title);
    size_ = cube.size;
    planeSize_ = cube.size * cube.size;
    channels_ = 3;
    table_ = std::move(cube.table);
}

std::array<float, 3> LutEngine::bilinear(float u, float v) const {
    const float W = static_cast<float>(planeSize_);
    const float H = static_cast<float>(size_);
    u = std::clamp(u, 0.0f, 1.0f);
    v = std::clamp(v, 0.0f, 1.0f);
    const float X = W * u;
    const float Y = H * v;
    // The right and lower neighbours stop at the last texel. For u = 1 and a plane 4096 wide, X is
    // 4096, and both x0 and x1 become 4095.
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
    // The table is laid out as size_ rows of size_ * size_ texels: the row is the second axis, and
    // the column is slice * size_ plus the first axis.
    const uint8_t* t00 = &table_[3 * (static_cast<std::size_t>(y0) * planeSize_ + x0)];
    const uint8_t* t10 = &table_[3 * (static_cast<std::size_t>(y0) * planeSize_ + x1)];
    const uint8_t* t01 = &table_[3 * (static_cast<std::size_t>(y1) * planeSize_ + x0)];
    const uint8_t* t11 = &table_[3 * (static_cast<std::size_t>(y1) * planeSize_ + x1)];
    std::array<float, 3> out{};
    for (int c = 0; c < 3; ++c) {
        const float a = static_cast<float>(t00[c]) * (1.0f - fx) * (1.0f - fy);
        const float b = static_cast<float>(t10[c]) * fx * (1.0f - fy);
        const float d = static_cast<float>(t01[c]) * (1.0f - fx) * fy;
        const float e = static_cast<float>(t11[c]) * fx * fy;
        out[c] = a + b + d + e;
    }
    return out;
}

std::array<uint8_t, 3> LutEngine::interpolate(uint8_t p0, uint8_t p1, uint8_t p2) const {
    const float N = static_cast<float>(size_);
    // Scaling by (N - 1) / N makes an input of 255 land on the last entry, N - 1, once bilinear
    // has multiplied by the table's dimensions.
    const float s = static_cast<float>(size_ - 1) / N;
    const float x = static_cast<float>(p0) / 255.0f;
    const float y = static_cast<float>(p1) / 255.0f;
    const float z = static_cast<float>(p2) / 255.0f;

    // With N = 64, p2 = 255 gives t = 63 - 0.0078 = 62.992, so slices 62 and 63 are mixed with f =
    // 0.992.
    const float t = z * s * N - 0.5f / N;
    // The cast truncates toward zero, so the -0.0078 that p2 = 0 gives with N = 64 lands in slice
    // 0, not -1.
    const float slice = static_cast<float>(static_cast<int>(t));
    const float f = t - slice;  // slightly negative when z is 0
    const float u = std::max(x * s + slice, 0.0f) / N;
    const float v = std::max(y * s, 0.0f);
    // The plane is N slices wide, so adding 1 / N moves to the same place in the next slice.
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
    return {toByte(result[0]), toByte(result[1]), toByte(result[2])};
}

void LutEngine::apply(uint8_t* pixels, int32_t width, int32_t height) {
    if (!pixels || !hasTable() || width < 1 || height < 1) return;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (direct_)
        applyDirect(pixels, count);
    else
        applyCached(pixels, count);
}

void LutEngine::applyCached(uint8_t* pixels, std::size_t count) {
    uint8_t* cache = resultCache_.get();
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t* pixel = pixels + 4 * i;
        // Byte 0 is the highest part of the key: bytes 1, 2, 3 give 65536 + 512 + 3 = 66051. The
        // kernel's keys and fillCacheForSeenColours use the same order.
        const std::size_t key = (std::size_t{pixel[0]} << 16) | (std::size_t{pixel[1]} << 8) | pixel[2];
        uint8_t* result = cache + 3 * key;
        // On this path a set bit must mean a filled cache entry. Direct mode sets bits without
        // writing the cache, which is why loadLut fills it before switching paths.
        if (!seen(key)) {
            const std::array<uint8_t, 3> value = interpolate(pixel[0], pixel[1], pixel[2]);
            result[0] = value[0];
            result[1] = value[1];
            result[2] = value[2];
            markSeen(key);
        }
        pixel[0] = result[0];
        pixel[1] = result[1];
        pixel[2] = result[2];
    }
}

void LutEngine::applyDirect(uint8_t* pixels, std::size_t count) {
    anySeen_ = true;
    const LutKernelTable table{paddedTable_.data(), size_};
    constexpr std::size_t kGroup = 8, kBatch = 512;  // keys noted per batch stay in the first cache level
    uint32_t keys[kBatch];
    std::size_t done = 0;
    while (count - done >= kGroup) {
        // Only whole groups go to the kernel. For 1003 pixels the batches are 64 groups (512
        // pixels) and 61 groups (488), and the last 3 pixels go through the loop below.
        const std::size_t groups = std::min(count - done, kBatch) / kGroup;
        lutKernel(table, pixels + 4 * done, groups, keys);
        for (std::size_t i = 0; i < groups * kGroup; ++i) markSeen(keys[i]);
        done += groups * kGroup;
    }
    for (; done < count; ++done) {
        uint8_t* pixel = pixels + 4 * done;
        // The colour is noted before the pixel is overwritten, as its input is lost afterwards.
        markSeen((std::size_t{pixel[0]} << 16) | (std::size_t{pixel[1]} << 8) | pixel[2]);
        const std::array<uint8_t, 3> value = interpolate(pixel[0], pixel[1], pixel[2]);
        pixel[0] = value[0];
        pixel[1] = value[1];
        pixel[2] = value[2];
    }
}

void LutEngine::fillCacheForSeenColours() {
    uint8_t* cache = resultCache_.get();
    for (std::size_t w = 0; w < kColours / 64; ++w) {
        uint64_t word;
        // Read as little-endian, bit i of word w is key 64 * w + i. Key 77 is bit 5 of byte 9 in
        // markSeen, and here bit 13 of word 1.
        std::memcpy(&word, seen_.get() + 8 * w, 8);
        // Each step clears the lowest set bit, so the loop runs once per seen colour and skips
        // empty words.
        for (uint64_t bits = word; bits; bits &= bits - 1) {
            const std::size_t key = 64 * w + static_cast<std::size_t>(__builtin_ctzll(bits));
            const std::array<uint8_t, 3> value =
                interpolate(static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key));
            cache[3 * key] = value[0];
            cache[3 * key + 1] = value[1];
            cache[3 * key + 2] = value[2];
        }
    }
}

}  // namespace velorin
