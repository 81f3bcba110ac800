// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pixel formats of pixel buffers, named by their four-character codes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace velorin::media {

constexpr uint32_t fourCC(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

enum class PixelFormat : uint32_t {
    invalid = 0,
    ARGB = 0x20,                   // 8-bit A, R, G, B in memory order
    // 8-bit B, G, R, A in memory order (little-endian 0xAARRGGBB). Alpha is
    // straight on the whole frame road: a pixel's colour is not multiplied by
    // it, and whoever blends or shows a frame applies it once.
    BGRA = fourCC("BGRA"),
    RGBA = fourCC("RGBA"),
    oneComponent8 = fourCC("L008"),
    oneComponentFloat = fourCC("L00f"),
    NV12 = fourCC("420v"),         // bi-planar 4:2:0, video range
    NV12FullRange = fourCC("420f"),
    I420 = fourCC("y420"),         // three planes 4:2:0
    UYVY = fourCC("2vuy"),         // packed 4:2:2
};

struct PlaneShape {
    int widthDivisor;   // plane width = ceil(width / widthDivisor)
    int heightDivisor;
    int bytesPerElement;  // per plane pixel
};

// Number of planes (1 for packed formats), 0 for an unknown format.
std::size_t planeCount(PixelFormat format);
PlaneShape planeShape(PixelFormat format, std::size_t plane);
bool isPlanar(PixelFormat format);
std::string fourCCText(uint32_t code);

}  // namespace velorin::media
