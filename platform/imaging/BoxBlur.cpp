// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/BoxBlur.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/imaging/Copy.h"

namespace velorin::imaging {

namespace {

// Exact division by a constant: floor(x / d) == (x * multiplier) >> shift for
// every x below 2^bits (the multiplier is ceil(2^(bits + log2 d) / d)).
struct Divider {
    uint64_t multiplier;
    int shift;
    static Divider make(uint32_t d, uint32_t maxDividend) {
        int bits = 1;
        while (bits < 32 && (uint64_t{1} << bits) <= maxDividend) ++bits;
        int l = 0;
        while ((uint64_t{1} << l) < d) ++l;
        const unsigned __int128 p = static_cast<unsigned __int128>(1) << (bits + l);
        return {static_cast<uint64_t>((p + d - 1) / d), bits + l};
    }
};

#define VELORIN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))

// colsum[i] += add[i] - sub[i]
VELORIN_VECTOR_CLONES
void slideColumns(uint32_t* __restrict colsum, const uint8_t* __restrict add, const uint8_t* __restrict sub, int n) {
    for (int i = 0; i < n; ++i) colsum[i] += static_cast<uint32_t>(add[i]) - static_cast<uint32_t>(sub[i]);
}

VELORIN_VECTOR_CLONES
void addColumns(uint32_t* __restrict colsum, const uint8_t* __restrict add, int n) {
    for (int i = 0; i < n; ++i) colsum[i] += add[i];
}

// prefix[0..3] = 0; prefix[4 (j + 1) + c] = sum of the first j + 1 pixels of the
// row extended by `r` copies of its edge pixels on both sides.
void prefixRow(uint32_t* __restrict prefix, const uint32_t* __restrict v, int width, int r) {
    uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    prefix[0] = prefix[1] = prefix[2] = prefix[3] = 0;
    uint32_t* p = prefix + 4;
    const uint32_t* last = v + 4 * (width - 1);
    for (int j = 0; j < r; ++j, p += 4) {
        s0 += v[0], s1 += v[1], s2 += v[2], s3 += v[3];
        p[0] = s0, p[1] = s1, p[2] = s2, p[3] = s3;
    }
    for (int x = 0; x < width; ++x, p += 4) {
        s0 += v[4 * x], s1 += v[4 * x + 1], s2 += v[4 * x + 2], s3 += v[4 * x + 3];
        p[0] = s0, p[1] = s1, p[2] = s2, p[3] = s3;
    }
    for (int j = 0; j < r; ++j, p += 4) {
        s0 += last[0], s1 += last[1], s2 += last[2], s3 += last[3];
        p[0] = s0, p[1] = s1, p[2] = s2, p[3] = s3;
    }
}

// out[i] = (prefix[i + 4n] - prefix[i] + half) / d, for every channel value of the row.
VELORIN_VECTOR_CLONES
void divideRow(uint8_t* __restrict out, const uint32_t* __restrict prefix, int count, int windowOffset,
               uint32_t half, uint64_t multiplier, int shift) {
    for (int i = 0; i < count; ++i) {
        const uint32_t x = prefix[i + windowOffset] - prefix[i] + half;
        out[i] = static_cast<uint8_t>((static_cast<uint64_t>(x) * multiplier) >> shift);
    }
}

}  // namespace

Error boxBlur(const Buffer& src, const Buffer& dst, int kernelSize) {
    if (!src.data || !dst.data) return Error::nullPointerArgument;
    if (!src.valid(4) || !dst.valid(4)) return Error::invalidRowBytes;
    if (src.width != dst.width || src.height != dst.height) return Error::bufferSizeMismatch;
    if (kernelSize < 1 || kernelSize % 2 == 0 || kernelSize > kMaxBoxKernelSize) return Error::invalidKernelSize;
    if (kernelSize == 1) return copyPixels(src, dst, 4);

    const int w = src.width, h = src.height, r = kernelSize / 2, values = 4 * w;
    const uint32_t d = static_cast<uint32_t>(kernelSize) * static_cast<uint32_t>(kernelSize);
    const Divider divider = Divider::make(d, 255 * d + d / 2);
    std::vector<uint32_t> colsum(values, 0);
    std::vector<uint32_t> prefix(4 * (static_cast<std::size_t>(w) + 2 * r + 1));
    auto clampRow = [h](int y) { return std::clamp(y, 0, h - 1); };

    for (int k = -r; k <= r; ++k) addColumns(colsum.data(), src.row(clampRow(k)), values);
    for (int y = 0; y < h; ++y) {
        prefixRow(prefix.data(), colsum.data(), w, r);
        divideRow(dst.row(y), prefix.data(), values, 4 * kernelSize, d / 2, divider.multiplier, divider.shift);
        if (y + 1 < h) slideColumns(colsum.data(), src.row(clampRow(y + r + 1)), src.row(clampRow(y - r)), values);
    }
    return Error::none;
}

}  // namespace velorin::imaging
