// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Camera frames made by tests: YUYV and NV12 pictures of flat BT.601 colours
// and JPEG pictures compressed by libjpeg-turbo from a BGRA gradient.

#include <turbojpeg.h>

#include <cstdint>
#include <vector>

namespace velorin::test {

// A colour as studio-range BT.601 Y'CbCr and as the BGRA it stands for.
struct YuvColour {
    const char* name;
    uint8_t y, u, v;
    uint8_t b, g, r;
};

inline const std::vector<YuvColour>& bt601Colours() {
    static const std::vector<YuvColour> colours{
        {"white", 235, 128, 128, 255, 255, 255}, {"black", 16, 128, 128, 0, 0, 0},
        {"grey", 126, 128, 128, 128, 128, 128},  {"red", 81, 90, 240, 0, 0, 255},
        {"green", 145, 54, 34, 0, 255, 0},       {"blue", 41, 240, 110, 255, 0, 0},
    };
    return colours;
}

inline std::vector<uint8_t> yuyvFrame(int width, int height, const YuvColour& c) {
    std::vector<uint8_t> bytes(std::size_t(width) * height * 2);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = c.y;
        bytes[i + 1] = c.u;
        bytes[i + 2] = c.y;
        bytes[i + 3] = c.v;
    }
    return bytes;
}

inline std::vector<uint8_t> nv12Frame(int width, int height, const YuvColour& c) {
    std::vector<uint8_t> bytes(std::size_t(width) * height * 3 / 2, c.y);
    for (std::size_t i = std::size_t(width) * height; i < bytes.size(); i += 2) {
        bytes[i] = c.u;
        bytes[i + 1] = c.v;
    }
    return bytes;
}

// A smooth BGRA gradient, tightly packed.
inline std::vector<uint8_t> gradientBgra(int width, int height) {
    std::vector<uint8_t> bytes(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bytes[(std::size_t(y) * width + x) * 4];
            p[0] = uint8_t(x * 255 / (width - 1));
            p[1] = uint8_t(y * 255 / (height - 1));
            p[2] = uint8_t(128 + (x - y) * 64 / (width + height));
            p[3] = 255;
        }
    return bytes;
}

inline std::vector<uint8_t> jpegOf(const std::vector<uint8_t>& bgra, int width, int height) {
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, bgra.data(), width, width * 4, height, TJPF_BGRA, &out, &size, TJSAMP_420, 95, 0);
    std::vector<uint8_t> bytes(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

}  // namespace velorin::test
