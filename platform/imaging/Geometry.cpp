// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Geometry.h"
#include "platform/imaging/BandScaler.h"

#include <libyuv/planar_functions.h>
#include <libyuv/rotate_argb.h>

#include "platform/imaging/Transpose.h"

#include <cstring>

namespace velorin::imaging {

namespace {
// Scales, turns and mirrors 4-byte pixels. Scaling in full is the row-range version run over every
// row, and that hands the source to a BandScaler. Quarter turns become a transpose with one side
// walked bottom-up, while the other angles and the horizontal mirror go to libyuv. Each path
// validates both buffers with checkPair before touching pixels.
int stride(const Buffer& b) { return static_cast<int>(b.rowBytes); }

// Leaves the sizes uncompared, since scaling accepts any pair and rotation may swap them; the
// callers that need a match test it themselves.
Error checkPair(const Buffer& src, const Buffer& dst) {
    if (!src.data || !dst.data) return Error::nullPointerArgument;
    if (!src.valid(4) || !dst.valid(4)) return Error::invalidRowBytes;
    return Error::none;
}
}  // namespace

Error scale(const Buffer& src, const Buffer& dst) { return scaleRows(src, dst, 0, dst.height); }

Error scaleRows(const Buffer& src, const Buffer& dst, int firstRow, int endRow) {
    if (Error e = checkPair(src, dst); e != Error::none) return e;
    if (firstRow < 0 || endRow > dst.height || firstRow > endRow) return Error::invalidParameter;
    // An empty range is a success that writes nothing, and the scaler is never started for it.
    if (firstRow == endRow) return Error::none;
    // The whole source as one band.
    BandScaler scaler;
    if (Error e = scaler.start(src.width, src.height, dst, firstRow, endRow); e != Error::none) return e;
    return scaler.feed(src, 0);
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
    // A quarter turn exchanges the sides: a 4 x 3 source needs a 3 x 4 destination.
    const bool swapped = degreesClockwise == 90 || degreesClockwise == 270;
    const int w = swapped ? src.height : src.width;
    const int h = swapped ? src.width : src.height;
    if (dst.width != w || dst.height != h) return Error::bufferSizeMismatch;
    // Quarter turns in tiles: libyuv's column-wise walk is several times slower.
    const auto srcStride = static_cast<std::ptrdiff_t>(src.rowBytes), dstStride = static_cast<std::ptrdiff_t>(dst.rowBytes);
    if (degreesClockwise == 90) {  // dst (x, y) = src (y, H - 1 - x): read the source bottom-up
        // The negative stride starts at the last row and steps up. In a 4 x 3 source, pixel (0, 0)
        // lands at (2, 0), the top right corner.
        detail::transpose32(src.row(src.height - 1), -srcStride, dst.data, dstStride, src.width, src.height);
        return Error::none;
    }
    if (degreesClockwise == 270) {  // dst (x, y) = src (W - 1 - y, x): write the destination bottom-up
        // Here source pixel (0, 0) of a 4 x 3 image lands at (0, 3), the bottom left corner.
        detail::transpose32(src.data, srcStride, dst.row(dst.height - 1), -dstStride, src.width, src.height);
        return Error::none;
    }
    // Only 0 and 180 degrees get this far.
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
    // Row 0 is written over the last row before that one is read, so the buffers must be separate.
    // Only width * 4 bytes move, not the padding.
    for (int y = 0; y < src.height; ++y) std::memcpy(dst.row(src.height - 1 - y), src.row(y), n);
    return Error::none;
}

}  // namespace velorin::imaging
