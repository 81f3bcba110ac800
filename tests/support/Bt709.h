// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The exact ITU-R BT.709 matrix from Y, Cb, Cr samples to 8-bit RGB, in
// double precision: the reference that conversions are held to.

#include <algorithm>
#include <cmath>

namespace velorin::testing::bt709 {

struct Levels {
    double r, g, b;
};

// Unclamped RGB levels (0..255 for colours inside the gamut) of one sample.
// Video range: luma 16..235 and chroma 16..240; full range: 0..255 both.
inline Levels toRgb(int y, int cb, int cr, bool videoRange) {
    constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double luma = videoRange ? (y - 16) * 255.0 / 219 : y;
    const double scale = videoRange ? 255.0 / 224 : 1.0;
    const double pb = (cb - 128) * scale, pr = (cr - 128) * scale;
    return {luma + 2 * (1 - kr) * pr, luma - 2 * kb * (1 - kb) / kg * pb - 2 * kr * (1 - kr) / kg * pr,
            luma + 2 * (1 - kb) * pb};
}

// The byte a level rounds and clamps to.
inline int byteOf(double level) { return static_cast<int>(std::lround(std::clamp(level, 0.0, 255.0))); }

}  // namespace velorin::testing::bt709
