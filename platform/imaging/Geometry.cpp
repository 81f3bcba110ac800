// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Geometry.h"
#include "platform/imaging/VectorClones.h"

#include <libyuv/planar_functions.h>
#include <libyuv/rotate_argb.h>
#include <libyuv/scale_argb.h>

#include "platform/imaging/Transpose.h"

#include <cstring>
#include <vector>

namespace velorin::imaging {

namespace {
int stride(const Buffer& b) { return static_cast<int>(b.rowBytes); }

Error checkPair(const Buffer& src, const Buffer& dst) {
    if (!src.data || !dst.data) return Error::nullPointerArgument;
    if (!src.valid(4) || !dst.valid(4)) return Error::invalidRowBytes;
    return Error::none;
}
}  // namespace

namespace {

// tmp[i] = a[i] * (256 - f) + b[i] * f
VELORIN_VECTOR_CLONES
void blendRows(uint16_t* __restrict tmp, const uint8_t* __restrict a, const uint8_t* __restrict b, int n, int f) {
    const int g = 256 - f;
    for (int i = 0; i < n; ++i) tmp[i] = static_cast<uint16_t>(a[i] * g + b[i] * f);
}

void blendColumns(uint8_t* __restrict out, const uint16_t* __restrict tmp, const int* __restrict x0,
                  const int* __restrict fx, int width) {
    for (int x = 0; x < width; ++x) {
        const uint16_t* a = tmp + x0[x];
        const uint32_t f = static_cast<uint32_t>(fx[x]), g = 256 - f;
        for (int c = 0; c < 4; ++c) out[4 * x + c] = static_cast<uint8_t>((a[c] * g + a[4 + c] * f + 32768) >> 16);
    }
}

// Source position of each destination sample, pixel centres aligned: index
// of the left (upper) neighbour and the 8-bit weight of the right (lower) one.
void samplePositions(int from, int to, std::vector<int>& index, std::vector<int>& weight) {
    index.resize(to);
    weight.resize(to);
    for (int i = 0; i < to; ++i) {
        const long long p = ((2LL * i + 1) * from * 256) / (2LL * to) - 128;  // 8 fractional bits
        long long i0 = p < 0 ? 0 : p >> 8;
        int f = p < 0 ? 0 : static_cast<int>(p & 255);
        if (i0 >= from - 1) i0 = from - 1, f = 0;
        index[i] = static_cast<int>(i0);
        weight[i] = f;
    }
}

// Bilinear resampling in 8-bit fixed point; a flat colour stays exact.
Error bilinear(const Buffer& src, const Buffer& dst) {
    std::vector<int> x0, fx, y0, fy;
    samplePositions(src.width, dst.width, x0, fx);
    samplePositions(src.height, dst.height, y0, fy);
    for (int& x : x0) x *= 4;
    // One spare pixel so the right neighbour of the last column can be read.
    std::vector<uint16_t> tmp(4 * (static_cast<std::size_t>(src.width) + 1));
    const int n = 4 * src.width;
    for (int y = 0; y < dst.height; ++y) {
        const int a = y0[y], b = a + 1 < src.height ? a + 1 : a;
        blendRows(tmp.data(), src.row(a), src.row(b), n, fy[y]);
        blendColumns(dst.row(y), tmp.data(), x0.data(), fx.data(), dst.width);
    }
    return Error::none;
}
}  // namespace

Error scale(const Buffer& src, const Buffer& dst) {
    if (Error e = checkPair(src, dst); e != Error::none) return e;
    // libyuv's box filter is exact for whole-number reductions; its fractional
    // filters lose up to two levels (opaque alpha 255 becomes 253), so every
    // other ratio takes our own bilinear loop.
    if (src.width % dst.width == 0 && src.height % dst.height == 0) {
        const int r = libyuv::ARGBScale(src.data, stride(src), src.width, src.height, dst.data, stride(dst), dst.width,
                                        dst.height, libyuv::kFilterBox);
        return r == 0 ? Error::none : Error::memoryAllocation;
    }
    return bilinear(src, dst);
}

Error rotate(const Buffer& src, const Buffer& dst, int degreesClockwise) {
    if (Error e = checkPair(src, dst); e != Error::none) return e;
    libyuv::RotationMode mode;
    switch (degreesClockwise) {
    case 0: mode = libyuv::kRotate0; break;
    case 90: mode = libyuv::kRotate90; break;
    case 180: mode = libyuv::kRotate180; break;
    case 270: mode = libyuv::kRotate270; break;
    default: return Error::invalidParameter;
    }
    const bool swapped = degreesClockwise == 90 || degreesClockwise == 270;
    const int w = swapped ? src.height : src.width;
    const int h = swapped ? src.width : src.height;
    if (dst.width != w || dst.height != h) return Error::bufferSizeMismatch;
    // Quarter turns in tiles: libyuv's column-wise walk is several times slower.
    const auto srcStride = static_cast<std::ptrdiff_t>(src.rowBytes), dstStride = static_cast<std::ptrdiff_t>(dst.rowBytes);
    if (degreesClockwise == 90) {  // dst (x, y) = src (y, H - 1 - x): read the source bottom-up
        detail::transpose32(src.row(src.height - 1), -srcStride, dst.data, dstStride, src.width, src.height);
        return Error::none;
    }
    if (degreesClockwise == 270) {  // dst (x, y) = src (W - 1 - y, x): write the destination bottom-up
        detail::transpose32(src.data, srcStride, dst.row(dst.height - 1), -dstStride, src.width, src.height);
        return Error::none;
    }
    return libyuv::ARGBRotate(src.data, stride(src), dst.data, stride(dst), src.width, src.height, mode) == 0
               ? Error::none
               : Error::invalidParameter;
}

Error reflectHorizontally(const Buffer& src, const Buffer& dst) {
    if (Error e = checkPair(src, dst); e != Error::none) return e;
    if (src.width != dst.width || src.height != dst.height) return Error::bufferSizeMismatch;
    libyuv::ARGBMirror(src.data, stride(src), dst.data, stride(dst), src.width, src.height);
    return Error::none;
}

Error reflectVertically(const Buffer& src, const Buffer& dst) {
    if (Error e = checkPair(src, dst); e != Error::none) return e;
    if (src.width != dst.width || src.height != dst.height) return Error::bufferSizeMismatch;
    const std::size_t n = static_cast<std::size_t>(src.width) * 4;
    for (int y = 0; y < src.height; ++y) std::memcpy(dst.row(src.height - 1 - y), src.row(y), n);
    return Error::none;
}

}  // namespace velorin::imaging
