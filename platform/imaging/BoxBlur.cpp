// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/BoxBlur.h"
#include "platform/imaging/VectorClones.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/imaging/Copy.h"

namespace velorin::imaging {

namespace {


// colsum[i] += add[i] - sub[i]
VELORIN_VECTOR_CLONES
void slideColumns(uint32_t* __restrict colsum, const uint8_t* __restrict add, const uint8_t* __restrict sub, int n) {
    for (int i = 0; i < n; ++i) colsum[i] += static_cast<uint32_t>(add[i]) - static_cast<uint32_t>(sub[i]);
}

VELORIN_VECTOR_CLONES
void addColumns(uint32_t* __restrict colsum, const uint8_t* __restrict add, int n) {
    for (int i = 0; i < n; ++i) colsum[i] += add[i];
}

// Four channel sums side by side (GCC vector extension; plain SSE2 or better).
typedef uint32_t Sums __attribute__((vector_size(16)));

inline Sums load(const uint32_t* p) {
    Sums v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(uint32_t* p, Sums v) { std::memcpy(p, &v, sizeof v); }

// prefix[0..3] = 0; prefix[4 (j + 1) + c] = sum of the first j + 1 pixels of the
// row extended by `r` copies of its edge pixels on both sides.
void prefixRow(uint32_t* __restrict prefix, const uint32_t* __restrict v, int width, int r) {
    Sums s = {0, 0, 0, 0};
    store(prefix, s);
    uint32_t* p = prefix + 4;
    const Sums first = load(v), last = load(v + 4 * (width - 1));
    for (int j = 0; j < r; ++j, p += 4) store(p, s += first);
    for (int x = 0; x < width; ++x, p += 4) store(p, s += load(v + 4 * x));
    for (int j = 0; j < r; ++j, p += 4) store(p, s += last);
}

// out[i] = (prefix[i + windowOffset] - prefix[i] + half) / d for every channel
// value of the row: a single-precision estimate of the quotient, corrected by
// one step with the exact remainder (the estimate is never off by more).
VELORIN_VECTOR_CLONES
void divideRow(uint8_t* __restrict out, const uint32_t* __restrict prefix, int count, int windowOffset,
               int32_t half, int32_t d, float inverse) {
    for (int i = 0; i < count; ++i) {
        const int32_t x = static_cast<int32_t>(prefix[i + windowOffset] - prefix[i]) + half;
        int32_t q = static_cast<int32_t>(static_cast<float>(x) * inverse);
        const int32_t rest = x - q * d;
        q += (rest >= d) - (rest < 0);
        out[i] = static_cast<uint8_t>(q);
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
    const float inverse = 1.0f / static_cast<float>(d);
    std::vector<uint32_t> colsum(values, 0);
    std::vector<uint32_t> prefix(4 * (static_cast<std::size_t>(w) + 2 * r + 1));
    auto clampRow = [h](int y) { return std::clamp(y, 0, h - 1); };

    for (int k = -r; k <= r; ++k) addColumns(colsum.data(), src.row(clampRow(k)), values);
    for (int y = 0; y < h; ++y) {
        prefixRow(prefix.data(), colsum.data(), w, r);
        divideRow(dst.row(y), prefix.data(), values, 4 * kernelSize, static_cast<int32_t>(d / 2), static_cast<int32_t>(d),
                  inverse);
        if (y + 1 < h) slideColumns(colsum.data(), src.row(clampRow(y + r + 1)), src.row(clampRow(y - r)), values);
    }
    return Error::none;
}

}  // namespace velorin::imaging
