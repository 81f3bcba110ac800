// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Picture files made by tests: one flat colour, a colour per quarter, or a
// ramp, in PNG, JPEG or HEIC through platform/imaging, and WebP through
// libwebp; and files named as PNG pictures that no picture can be made of.
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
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

// Three files named as PNG pictures in `folder` that nothing can show: a
// text ("notes.png"), no bytes at all ("empty.png") and a PNG of 16 x 16
// whose header claims 60000 x 60000 ("huge.png"). Their paths.
struct DamagedPngs {
    std::string notes, empty, huge;
};
inline DamagedPngs writeDamagedPngs(const std::string& folder) {
    DamagedPngs files{folder + "/notes.png", folder + "/empty.png", folder + "/huge.png"};
    auto write = [](const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
    };
    const std::string notes = "these are notes, not a picture\n";
    write(files.notes, std::vector<uint8_t>(notes.begin(), notes.end()));
    write(files.empty, {});
    // The width and the height of the IHDR chunk, big-endian.
    auto huge = imaging::encodeImage(flatPicture(16, 16, {0, 0, 255, 255}).view(), imaging::ImageFileFormat::png);
    for (std::size_t at : {16u, 20u}) {
        const uint8_t side[4] = {0x00, 0x00, 0xEA, 0x60};
        if (huge.size() >= at + 4) std::copy(side, side + 4, huge.begin() + std::ptrdiff_t(at));
    }
    write(files.huge, huge);
    return files;
}

}  // namespace velorin::test
