// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Quarter turns of 4-byte pixels in cache-sized tiles (used by rotate()).

#include <cstddef>
#include <cstdint>

namespace velorin::imaging::detail {

// dst pixel (i, j) := src pixel (j, i) for the `width` x `height` source;
// strides in bytes, either may be negative (to turn instead of transpose).
void transpose32(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride, int width,
                 int height);

}  // namespace velorin::imaging::detail
