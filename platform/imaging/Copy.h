// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Copies and channel reordering of 4-byte pixels.

#include <array>
#include <cstdint>

#include "platform/imaging/Buffer.h"

namespace velorin::imaging {

// Copies width * bytesPerPixel bytes of every row; src and dst have the same size.
Error copyPixels(const Buffer& src, const Buffer& dst, int bytesPerPixel = 4);

// Channel i of each destination pixel takes channel map[i] of the source
// pixel (entries 0 to 3). src and dst have the same size; they may be the same view.
using ChannelMap = std::array<uint8_t, 4>;
Error permuteChannels(const Buffer& src, const Buffer& dst, const ChannelMap& map);

// BGRA <-> RGBA (swaps the first and third byte of each pixel).
Error bgraToRgba(const Buffer& src, const Buffer& dst);
inline Error rgbaToBgra(const Buffer& src, const Buffer& dst) { return bgraToRgba(src, dst); }

// Sets channel `channel` (0 to 3) of every 4-byte pixel of dst to the bytes of
// the one-component plane `plane` (same size); the other channels stay.
Error copyPlaneToChannel(const Buffer& plane, const Buffer& dst, int channel);
// copyPixels and then copyPlaneToChannel in one pass, row by row while the
// row is in cache: dst is src with channel `channel` taken from `plane`. All
// three have the same size; dst may not overlap the others.
Error copyPixelsWithPlaneInChannel(const Buffer& src, const Buffer& plane, const Buffer& dst, int channel);
// Writes channel `channel` of every 4-byte pixel of src into the one-component plane dst.
Error extractChannel(const Buffer& src, const Buffer& plane, int channel);
// One-component plane to 4-byte pixels: each of the three colour channels
// takes the plane's value, alpha (byte 3) becomes `alpha`.
Error planarToBgra(const Buffer& plane, const Buffer& dst, uint8_t alpha = 255);

}  // namespace velorin::imaging
