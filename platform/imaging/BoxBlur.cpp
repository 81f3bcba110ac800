// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/BoxBlur.h"
#include "platform/imaging/BoxRows.h"
#include "platform/imaging/CpuFeatures.h"
#include "platform/imaging/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/imaging/Copy.h"

namespace velorin::imaging {

uint32_t BoxDivisor::operator()(uint32_t y) const {
    if (inverse > 0.0f) return static_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(y)) * inverse);
    return static_cast<uint32_t>((static_cast<uint64_t>(y) * multiplier) >> shift);
}

BoxDivisor BoxDivisor::forKernel(int kernelSize) {
    const uint64_t d = static_cast<uint64_t>(kernelSize) * static_cast<uint64_t>(kernelSize);
    BoxDivisor div;
    div.half = static_cast<uint32_t>(d / 2);
    div.limit = static_cast<uint32_t>(255 * d + d / 2);
    // Both ways below give a quotient that never falls as y grows and is at
    // least q from y = q * d on, so it is exact over a whole run q * d ..
    // q * d + d - 1 when it is exact at the run's two ends: checking those 512
    // values checks every value the blur can meet.
    auto exactEverywhere = [&] {
        for (uint64_t q = 0; q <= 255; ++q) {
            const uint64_t top = std::min(q * d + d - 1, uint64_t{div.limit});
            if (div(static_cast<uint32_t>(q * d)) != q || div(static_cast<uint32_t>(top)) != q) return false;
        }
        return true;
    };
    // A single-precision multiply by 1/d, nudged up, is the fastest; it is
    // exact for nearly every n up to 255 (the sums stay below 2^24).
    if (div.limit < (1u << 24)) {
        float inverse = static_cast<float>(1.0 / static_cast<double>(d));
        for (int step = 0; step < 4; ++step, inverse = std::nextafter(inverse, 1.0f)) {
            div.inverse = inverse;
            if (exactEverywhere()) return div;
        }
        div.inverse = 0.0f;
    }
    // Otherwise the smallest shift s whose rounded-up reciprocal m = 2^s / d
    // is exact, in 64-bit products (y < 2^28, m < 2^32). One is always found:
    // m * d - 2^s < d < 2^20, so by s = 51 the error y * (m * d - 2^s) / 2^s
    // stays below 1 / d.
    for (uint32_t s = 1; s <= 51; ++s) {
        const uint64_t m = ((uint64_t{1} << s) + d - 1) / d;
        if (m > UINT32_MAX) break;
        div.multiplier = static_cast<uint32_t>(m);
        div.shift = s;
        if (exactEverywhere()) return div;
    }
    return div;  // not reached for kernel sizes up to kMaxBoxKernelSize
}

namespace {

// colsum[i] += add[i] - sub[i] (modular: the true sum always fits in Col).
template <typename Col>
VELORIN_VECTOR_CLONES void slideColumns(Col* __restrict colsum, const uint8_t* __restrict add,
                                        const uint8_t* __restrict sub, int n) {
    for (int i = 0; i < n; ++i) colsum[i] = static_cast<Col>(colsum[i] + add[i] - sub[i]);
}

template <typename Col>
void addColumns(Col* __restrict colsum, const uint8_t* __restrict add, int n) {
    for (int i = 0; i < n; ++i) colsum[i] = static_cast<Col>(colsum[i] + add[i]);
}

// Four channel sums side by side (GCC vector extension; plain SSE2 or better).
typedef uint32_t Sums __attribute__((vector_size(16)));

inline Sums load(const uint32_t* p) {
    Sums v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename Col>
inline Sums widen(const Col* p) {
    return Sums{p[0], p[1], p[2], p[3]};
}

// ext holds the column sums of the row with `r` copies of each edge pixel on
// both sides (w + 2r pixels). sums[4x + c] = the sum of the n = 2r + 1 values
// of channel c around pixel x: the first window summed, then one running sum
// per channel, each value of ext entering and leaving it once.
template <typename Col>
VELORIN_VECTOR_CLONES void windowSums(uint32_t* __restrict sums, const Col* __restrict ext, int width, int n) {
    Sums s = {0, 0, 0, 0};
    for (int k = 0; k < n; ++k) s += widen(ext + 4 * k);
    std::memcpy(sums, &s, sizeof s);
    const Col* enter = ext + 4 * n;
    for (int x = 1; x < width; ++x) {
        s += widen(enter + 4 * (x - 1)) - widen(ext + 4 * (x - 1));
        std::memcpy(sums + 4 * x, &s, sizeof s);
    }
}

// out[i] = (sums[i] + half) / d, by the exact multiply of BoxDivisor.
VELORIN_VECTOR_CLONES
void divideRowFloat(uint8_t* __restrict out, const uint32_t* __restrict sums, int count, uint32_t half,
                    float inverse) {
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(
            static_cast<int32_t>(static_cast<float>(static_cast<int32_t>(sums[i] + half)) * inverse));
}

VELORIN_VECTOR_CLONES
void divideRow(uint8_t* __restrict out, const uint32_t* __restrict sums, int count, uint32_t half,
               uint32_t multiplier, uint32_t shift) {
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>((static_cast<uint64_t>(sums[i] + half) * multiplier) >> shift);
}

// BlurScratch kept per thread across calls: the extended column sums and one row
// of window sums.
template <typename Col>
struct BlurScratch {
    std::vector<Col> columns;
    std::vector<uint32_t> sums;
};

// Rows [firstRow, endRow) of the blur, row y written to rowAt(y) and then
// handed to done(y, row). The column sums start from the rows around
// firstRow, so any band of rows gives the whole blur's bytes. Each row's
// window sums and divide go through the AVX2 rows when `vector` is set and
// they apply (16-bit columns, the single-precision divide).
template <typename Col, typename RowAt, typename Done>
Error blur(const Buffer& src, int kernelSize, bool vector, int firstRow, int endRow, const RowAt& rowAt,
           const Done& done) {
    const int w = src.width, h = src.height, r = kernelSize / 2, values = 4 * w;
    const BoxDivisor div = BoxDivisor::forKernel(kernelSize);
    thread_local BlurScratch<Col> scratch;
    try {
        scratch.columns.resize(4 * (static_cast<std::size_t>(w) + 2 * r));
        scratch.sums.resize(static_cast<std::size_t>(values));
    } catch (const std::bad_alloc&) {
        return Error::memoryAllocation;
    }
    Col* ext = scratch.columns.data();
    Col* colsum = ext + 4 * r;  // the row's own pixels
    uint32_t* sums = scratch.sums.data();
    auto clampRow = [h](int y) { return std::clamp(y, 0, h - 1); };

    std::fill(colsum, colsum + values, Col{0});
    for (int k = -r; k <= r; ++k) addColumns(colsum, src.row(clampRow(firstRow + k)), values);
    for (int y = firstRow; y < endRow; ++y) {
        for (int j = 0; j < r; ++j) {
            std::memcpy(ext + 4 * j, colsum, 4 * sizeof(Col));
            std::memcpy(colsum + values + 4 * j, colsum + values - 4, 4 * sizeof(Col));
        }
        uint8_t* out = rowAt(y);
#if defined(__x86_64__)
        if (std::is_same_v<Col, uint16_t> && vector && div.inverse > 0.0f) {
            box::windowRowAvx2(out, reinterpret_cast<const uint16_t*>(ext), w, kernelSize, div.half, div.inverse);
        } else
#endif
        {
            windowSums(sums, ext, w, kernelSize);
            if (div.inverse > 0.0f)
                divideRowFloat(out, sums, values, div.half, div.inverse);
            else
                divideRow(out, sums, values, div.half, div.multiplier, div.shift);
        }
        done(y, out);
        if (y + 1 < endRow) slideColumns(colsum, src.row(clampRow(y + r + 1)), src.row(clampRow(y - r)), values);
    }
    return Error::none;
}

// The checks both forms share; none when the blur may go ahead.
std::optional<Error> refused(const Buffer& src, int kernelSize, int firstRow, int endRow) {
    if (!src.data) return Error::nullPointerArgument;
    if (!src.valid(4)) return Error::invalidRowBytes;
    if (kernelSize < 1 || kernelSize % 2 == 0 || kernelSize > kMaxBoxKernelSize) return Error::invalidKernelSize;
    if (firstRow < 0 || endRow > src.height || firstRow > endRow) return Error::invalidParameter;
    if (firstRow == endRow) return Error::none;
    return std::nullopt;
}

template <typename RowAt, typename Done>
Error blurRows(const Buffer& src, int kernelSize, bool vector, int firstRow, int endRow, const RowAt& rowAt,
               const Done& done) {
    // A column of n bytes sums to at most 255 n: 16 bits hold it up to n = 257.
    if (255 * kernelSize <= 0xFFFF) return blur<uint16_t>(src, kernelSize, vector, firstRow, endRow, rowAt, done);
    return blur<uint32_t>(src, kernelSize, vector, firstRow, endRow, rowAt, done);
}

Error checkedBlur(const Buffer& src, const Buffer& dst, int kernelSize, bool vector, int firstRow, int endRow) {
    if (!src.data || !dst.data) return Error::nullPointerArgument;
    if (!src.valid(4) || !dst.valid(4)) return Error::invalidRowBytes;
    if (src.width != dst.width || src.height != dst.height) return Error::bufferSizeMismatch;
    if (auto error = refused(src, kernelSize, firstRow, endRow)) return *error;
    if (kernelSize == 1) return copyPixels(src.region(0, firstRow, src.width, endRow - firstRow, 4),
                                           dst.region(0, firstRow, dst.width, endRow - firstRow, 4), 4);
    return blurRows(src, kernelSize, vector, firstRow, endRow, [&dst](int y) { return dst.row(y); },
                    [](int, uint8_t*) {});
}

}  // namespace

Error boxBlur(const Buffer& src, const Buffer& dst, int kernelSize) {
    return checkedBlur(src, dst, kernelSize, box::vectorRows(), 0, src.height);
}

Error boxBlurRows(const Buffer& src, const Buffer& dst, int kernelSize, int firstRow, int endRow) {
    return checkedBlur(src, dst, kernelSize, box::vectorRows(), firstRow, endRow);
}

Error boxBlurRows(const Buffer& src, int kernelSize, int firstRow, int endRow, const BlurredRow& row) {
    if (auto error = refused(src, kernelSize, firstRow, endRow)) return *error;
    thread_local std::vector<uint8_t> bytes;
    try {
        bytes.resize(4 * static_cast<std::size_t>(src.width));
    } catch (const std::bad_alloc&) {
        return Error::memoryAllocation;
    }
    if (kernelSize == 1) {
        for (int y = firstRow; y < endRow; ++y) {
            std::memcpy(bytes.data(), src.row(y), bytes.size());
            row(y, bytes.data());
        }
        return Error::none;
    }
    return blurRows(src, kernelSize, box::vectorRows(), firstRow, endRow, [](int) { return bytes.data(); },
                    [&row](int y, uint8_t* out) { row(y, out); });
}

namespace box {

bool vectorRows() { return cpuHasAvx2(); }

Error boxBlurPlain(const Buffer& src, const Buffer& dst, int kernelSize) {
    return checkedBlur(src, dst, kernelSize, false, 0, src.height);
}

}  // namespace box

}  // namespace velorin::imaging
