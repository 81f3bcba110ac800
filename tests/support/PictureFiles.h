// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Picture files made by tests: one flat colour, a colour per quarter, or a
// ramp, in PNG, JPEG or HEIC through platform/imaging, and WebP through libwebp.
#include <webp/encode.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/Buffer.h"
#include "platform/imaging/ImageFile.h"

namespace velorin::test {

// (blue, green, red, alpha)
using Bgra = std::array<uint8_t, 4>;

inline imaging::OwnedBuffer flatPicture(int width, int height, Bgra colour) {
    auto pixels = imaging::OwnedBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) pixels.view().row(y)[4 * x + c] = colour[c];
    return pixels;
}

// Blue rising left to right, green top to bottom, red in stripes 8 wide: a
// blur or a scale changes every part of it.
inline imaging::OwnedBuffer rampPicture(int width, int height) {
    auto pixels = imaging::OwnedBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = pixels.view().row(y) + 4 * x;
            p[0] = static_cast<uint8_t>(x * 7);
            p[1] = static_cast<uint8_t>(y * 3);
            p[2] = (x / 8) % 2 ? 255 : 0;
            p[3] = 255;
        }
    return pixels;
}

inline bool writePicture(const std::string& path, const imaging::OwnedBuffer& pixels,
                         imaging::ImageFileFormat format = imaging::ImageFileFormat::png) {
    const auto bytes = imaging::encodeImage(pixels.view(), format);
    return !bytes.empty() && imaging::writeFileAtomically(path, bytes);
}

inline bool writeFlatPicture(const std::string& path, int width, int height, Bgra colour,
                             imaging::ImageFileFormat format = imaging::ImageFileFormat::png) {
    return writePicture(path, flatPicture(width, height, colour), format);
}

inline bool writeFlatWebp(const std::string& path, int width, int height, Bgra colour) {
    const auto pixels = flatPicture(width, height, colour);
    uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeLosslessBGRA(pixels.data(), width, height, int(pixels.rowBytes()), &out);
    std::vector<uint8_t> bytes(out, out + size);
    WebPFree(out);
    return size > 0 && imaging::writeFileAtomically(path, bytes);
}

}  // namespace velorin::test
