// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Conversion between 4-byte RGB pixels and 4:2:0 YUV with the ITU-R BT.709
// matrix, and from 4:2:2 and 4:4:4 YUV back to RGB.
//
// Towards YUV each 2x2 block of pixels gives one chroma sample (the mean of
// the block); an odd last column or row is paired with itself. Video range
// puts Y in 16..235 and chroma in 16..240; full range uses 0..255. Alpha is
// ignored. Coefficients are 8-bit fixed point, within one level of the exact
// matrix.

#include "platform/imaging/Buffer.h"

namespace velorin::imaging {

enum class YuvRange { video, full };
enum class RgbOrder { bgra, rgba };

// NV12: a Y plane of the picture's size and an interleaved CbCr plane of half
// the size (rounded up), two bytes a sample.
Error rgbToNv12(const Buffer& src, RgbOrder order, const Buffer& y, const Buffer& uv, YuvRange range);
// I420: Y, Cb and Cr planes, chroma planes half the size (rounded up).
Error rgbToI420(const Buffer& src, RgbOrder order, const Buffer& y, const Buffer& u, const Buffer& v,
                YuvRange range);

// Back to 4-byte pixels (alpha 255), each 2x2 block with its chroma sample,
// within one level of the exact matrix for every Y, Cb and Cr.
Error nv12ToRgb(const Buffer& y, const Buffer& uv, YuvRange range, const Buffer& dst, RgbOrder order);
Error i420ToRgb(const Buffer& y, const Buffer& u, const Buffer& v, YuvRange range, const Buffer& dst,
                RgbOrder order);
// The same for I422 (chroma planes half the width, rounded up, and the full
// height: each pair of pixels in a row shares a sample) and I444 (chroma
// planes of the picture's size), with the same arithmetic: within one level
// of the exact matrix for every Y, Cb and Cr.
Error i422ToRgb(const Buffer& y, const Buffer& u, const Buffer& v, YuvRange range, const Buffer& dst,
                RgbOrder order);
Error i444ToRgb(const Buffer& y, const Buffer& u, const Buffer& v, YuvRange range, const Buffer& dst,
                RgbOrder order);

// Full-range BT.709 luma of 4-byte pixels into a one-component plane.
Error rgbToLuma(const Buffer& src, RgbOrder order, const Buffer& plane);

}  // namespace velorin::imaging
