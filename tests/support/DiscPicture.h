// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What shows whether a picture kept its shape on its way through the
// composition: a still picture with one round disc on a plain ground, and
// the patch a colour covers in a BGRA picture (its bounding box), whose
// width over height is 1 for a disc that stayed round.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/media/PixelBuffer.h"

namespace velorin::test {

// Blue, green, red.
using Bgr = uint8_t[3];

inline media::PixelBufferRef discPicture(int width, int height, int centreX, int centreY, int radius,
                                         const Bgr& ground, const Bgr& disc) {
    auto buffer = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = buffer->baseAddress() + y * buffer->bytesPerRow() + 4 * x;
            const long dx = x - centreX, dy = y - centreY;
            const bool inside = dx * dx + dy * dy <= long(radius) * radius;
            const Bgr& c = inside ? disc : ground;
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    return buffer;
}

struct Patch {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
    long pixels = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool empty() const { return pixels == 0; }
    // Width over height; 0 for no patch.
    double roundness() const { return empty() ? 0.0 : double(width()) / height(); }
};

// Whether the BGRA pixel `p` is within `tolerance` of `colour` on every channel.
inline bool nearColour(const uint8_t* p, const Bgr& colour, int tolerance) {
    return std::abs(p[0] - colour[0]) <= tolerance && std::abs(p[1] - colour[1]) <= tolerance &&
           std::abs(p[2] - colour[2]) <= tolerance;
}

// The pixels of a BGRA picture for which `taken` (given the pixel's bytes) holds.
template <class Taken>
Patch patchWhere(const media::PixelBuffer& picture, Taken taken) {
    Patch patch;
    patch.left = picture.width(), patch.top = picture.height();
    for (int y = 0; y < picture.height(); ++y) {
        const uint8_t* row = picture.baseAddress() + y * picture.bytesPerRow();
        for (int x = 0; x < picture.width(); ++x) {
            if (!taken(row + 4 * x)) continue;
            ++patch.pixels;
            patch.left = std::min(patch.left, x), patch.right = std::max(patch.right, x);
            patch.top = std::min(patch.top, y), patch.bottom = std::max(patch.bottom, y);
        }
    }
    if (patch.empty()) patch = Patch{};
    return patch;
}

// The pixels of a BGRA picture near `colour`.
inline Patch patchOf(const media::PixelBuffer& picture, const Bgr& colour, int tolerance = 24) {
    return patchWhere(picture, [&](const uint8_t* p) { return nearColour(p, colour, tolerance); });
}

}  // namespace velorin::test
