// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Rotate.h"

#include <cmath>

namespace velorin::imaging {
namespace {

constexpr int kShift = 16;
constexpr int64_t kOne = int64_t{1} << kShift;

// cos and sin with the exact values at quarter turns, so those map pixel
// centres onto pixel centres.
void turn(double degrees, double& c, double& s) {
    const double reduced = std::fmod(degrees, 360.0);
    const double quarter = reduced / 90.0;
    if (quarter == std::floor(quarter)) {
        static constexpr double cosines[] = {1, 0, -1, 0};
        const int q = (static_cast<int>(quarter) % 4 + 4) % 4;
        c = cosines[q];
        s = cosines[(q + 3) % 4];
        return;
    }
    const double radians = reduced * M_PI / 180.0;
    c = std::cos(radians);
    s = std::sin(radians);
}

inline const uint8_t* tap(const Buffer& src, int64_t x, int64_t y, const uint8_t* background) {
    if (x < 0 || y < 0 || x >= src.width || y >= src.height) return background;
    return src.row(static_cast<int>(y)) + 4 * x;
}

}  // namespace

Error rotateByAngle(const Buffer& src, const Buffer& dst, double degreesClockwise, std::array<uint8_t, 4> background) {
    if (!src.data || !dst.data) return Error::nullPointerArgument;
    if (!src.valid(4) || !dst.valid(4)) return Error::invalidRowBytes;
    if (!std::isfinite(degreesClockwise)) return Error::invalidParameter;
    double c = 1, s = 0;
    turn(degreesClockwise, c, s);
    // A dst pixel centre at offset (u, v) from the dst centre shows the src
    // point at offset (u c + v s, -u s + v c) from the src centre (the
    // inverse of a clockwise turn with y pointing down). Coordinates below
    // are in 16.16 fixed point, with 0 the centre of the first pixel.
    const int64_t stepX = std::llround(c * kOne), stepY = std::llround(-s * kOne);
    const double srcCx = src.width / 2.0 - 0.5, srcCy = src.height / 2.0 - 0.5;
    const double dstCx = dst.width / 2.0 - 0.5, dstCy = dst.height / 2.0 - 0.5;
    const uint8_t* bg = background.data();
    for (int y = 0; y < dst.height; ++y) {
        const double u = -dstCx, v = y - dstCy;
        int64_t sx = std::llround((u * c + v * s + srcCx) * kOne);
        int64_t sy = std::llround((-u * s + v * c + srcCy) * kOne);
        uint8_t* out = dst.row(y);
        for (int x = 0; x < dst.width; ++x, sx += stepX, sy += stepY, out += 4) {
            const int64_t x0 = sx >> kShift, y0 = sy >> kShift;  // floor, also below 0
            if (x0 < -1 || y0 < -1 || x0 >= src.width || y0 >= src.height) {
                for (int k = 0; k < 4; ++k) out[k] = bg[k];
                continue;
            }
            const uint32_t fx = static_cast<uint32_t>((sx & (kOne - 1)) >> 8), fy = static_cast<uint32_t>((sy & (kOne - 1)) >> 8);
            const uint8_t* a = tap(src, x0, y0, bg);
            const uint8_t* b = tap(src, x0 + 1, y0, bg);
            const uint8_t* d = tap(src, x0, y0 + 1, bg);
            const uint8_t* e = tap(src, x0 + 1, y0 + 1, bg);
            for (int k = 0; k < 4; ++k) {
                const uint32_t top = a[k] * (256 - fx) + b[k] * fx;
                const uint32_t bottom = d[k] * (256 - fx) + e[k] * fx;
                out[k] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy + 32768) >> 16);
            }
        }
    }
    return Error::none;
}

}  // namespace velorin::imaging
