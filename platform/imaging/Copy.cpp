// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Copy.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include <cstring>

namespace velorin::imaging {

namespace {
// Copies, reorders and splits channels of 4-byte pixel buffers, some loops written out and some
// handed to libyuv. Each public function first passes its buffers through check, in pairs when
// there are three, and returns that error before a pixel is written. After that the work goes row
// by row through row(y), or through libyuv with both strides, so rows may carry padding.
bool sameSize(const Buffer& a, const Buffer& b) { return a.width == b.width && a.height == b.height; }

// Reports the first failure in the order null, layout, size. The two pixel sizes are separate so
// that a one-byte plane can be paired with a 4-byte image; width and height are compared in
// pixels, not bytes.
Error check(const Buffer& src, int srcBpp, const Buffer& dst, int dstBpp) {
    if (!src.data || !dst.data) return Error::nullPointerArgument;
    if (!src.valid(srcBpp) || !dst.valid(dstBpp)) return Error::invalidRowBytes;
    if (!sameSize(src, dst)) return Error::bufferSizeMismatch;
    return Error::none;
}
}  // namespace

Error copyPixels(const Buffer& src, const Buffer& dst, int bytesPerPixel) {
    if (Error e = check(src, bytesPerPixel, dst, bytesPerPixel); e != Error::none) return e;
    const std::size_t n = static_cast<std::size_t>(src.width) * bytesPerPixel;
    // One memcpy is enough only when neither side has padding. At width 10 with 4 bytes per pixel
    // n is 40, so rows of 64 bytes take the loop below, which leaves the destination's padding
    // alone.
    if (src.rowBytes == dst.rowBytes && src.rowBytes == n) {
        std::memcpy(dst.data, src.data, n * src.height);
        return Error::none;
    }
    for (int y = 0; y < src.height; ++y) std::memcpy(dst.row(y), src.row(y), n);
    return Error::none;
}

Error permuteChannels(const Buffer& src, const Buffer& dst, const ChannelMap& map) {
    if (Error e = check(src, 4, dst, 4); e != Error::none) return e;
    uint8_t shuffler[16];
    for (int i = 0; i < 16; ++i) {
        if (map[i % 4] > 3) return Error::invalidParameter;
        // The shuffle table spans four pixels, so the map repeats with an offset of 4 per pixel:
        // map {2, 1, 0, 3} gives 2, 1, 0, 3, then 6, 5, 4, 7 and so on.
        shuffler[i] = static_cast<uint8_t>((i / 4) * 4 + map[i % 4]);
    }
    libyuv::ARGBShuffle(src.data, static_cast<int>(src.rowBytes), dst.data, static_cast<int>(dst.rowBytes), shuffler,
                        src.width, src.height);
    return Error::none;
}

Error bgraToRgba(const Buffer& src, const Buffer& dst) {
    if (Error e = check(src, 4, dst, 4); e != Error::none) return e;
    // libyuv names formats by little-endian word: its ARGB is B, G, R, A in memory and its ABGR is
    // R, G, B, A.
    libyuv::ARGBToABGR(src.data, static_cast<int>(src.rowBytes), dst.data, static_cast<int>(dst.rowBytes), src.width,
                       src.height);
    return Error::none;
}

Error copyPlaneToChannel(const Buffer& plane, const Buffer& dst, int channel) {
    if (Error e = check(plane, 1, dst, 4); e != Error::none) return e;
    if (channel < 0 || channel > 3) return Error::invalidParameter;
    for (int y = 0; y < dst.height; ++y) {
        const uint8_t* s = plane.row(y);
        uint8_t* d = dst.row(y) + channel;
        for (int x = 0; x < dst.width; ++x) d[4 * x] = s[x];
    }
    return Error::none;
}

Error copyPixelsWithPlaneInChannel(const Buffer& src, const Buffer& plane, const Buffer& dst, int channel) {
    if (Error e = check(src, 4, dst, 4); e != Error::none) return e;
    // With the check above this ties all three sizes together through dst.
    if (Error e = check(plane, 1, dst, 4); e != Error::none) return e;
    if (channel < 0 || channel > 3) return Error::invalidParameter;
    const std::size_t n = static_cast<std::size_t>(src.width) * 4;
    for (int y = 0; y < dst.height; ++y) {
        uint8_t* d = dst.row(y);
        const uint8_t* s = plane.row(y);
        // The whole pixels go first, as they would overwrite the plane's bytes if copied after
        // them.
        std::memcpy(d, src.row(y), n);
        if (channel == 3) {
            // Strides of 0 do no harm because the height is 1.
            libyuv::ARGBCopyYToAlpha(s, 0, d, 0, dst.width, 1);
        } else {
            for (int x = 0; x < dst.width; ++x) d[4 * x + channel] = s[x];
        }
    }
    return Error::none;
}

Error extractChannel(const Buffer& src, const Buffer& plane, int channel) {
    if (Error e = check(src, 4, plane, 1); e != Error::none) return e;
    if (channel < 0 || channel > 3) return Error::invalidParameter;
    for (int y = 0; y < src.height; ++y) {
        const uint8_t* s = src.row(y) + channel;
        uint8_t* d = plane.row(y);
        for (int x = 0; x < src.width; ++x) d[x] = s[4 * x];
    }
    return Error::none;
}

Error planarToBgra(const Buffer& plane, const Buffer& dst, uint8_t alpha) {
    if (Error e = check(plane, 1, dst, 4); e != Error::none) return e;
    for (int y = 0; y < dst.height; ++y) {
        const uint8_t* s = plane.row(y);
        uint8_t* d = dst.row(y);
        for (int x = 0; x < dst.width; ++x) {
            d[4 * x + 0] = s[x];
            d[4 * x + 1] = s[x];
            d[4 * x + 2] = s[x];
            d[4 * x + 3] = alpha;
        }
    }
    return Error::none;
}

}  // namespace velorin::imaging
