// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Geometry.h"

#include <libyuv/planar_functions.h>
#include <libyuv/rotate_argb.h>
#include <libyuv/scale_argb.h>

#include <cstring>

namespace velorin::imaging {

namespace {
int stride(const Buffer& b) { return static_cast<int>(b.rowBytes); }

Error checkPair(const Buffer& src, const Buffer& dst) {
    if (!src.data || !dst.data) return Error::nullPointerArgument;
    if (!src.valid(4) || !dst.valid(4)) return Error::invalidRowBytes;
    return Error::none;
}
}  // namespace

Error scale(const Buffer& src, const Buffer& dst) {
    if (Error e = checkPair(src, dst); e != Error::none) return e;
    const bool shrinking = dst.width <= src.width && dst.height <= src.height;
    const int r = libyuv::ARGBScale(src.data, stride(src), src.width, src.height, dst.data, stride(dst), dst.width,
                                    dst.height, shrinking ? libyuv::kFilterBox : libyuv::kFilterBilinear);
    return r == 0 ? Error::none : Error::memoryAllocation;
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
