// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/PixelFormat.h"

namespace velorin::media {

// Gives the plane count and per-plane shape from which buffer layouts are computed, and turns
// format codes into printable text. An unknown format yields zero planes, which makes
// BufferLayout::make refuse it.
std::size_t planeCount(PixelFormat format) {
    switch (format) {
    case PixelFormat::ARGB:
    case PixelFormat::BGRA:
    case PixelFormat::RGBA:
    case PixelFormat::oneComponent8:
    case PixelFormat::oneComponentFloat:
    case PixelFormat::UYVY: return 1;
    case PixelFormat::NV12:
    case PixelFormat::NV12FullRange: return 2;
    case PixelFormat::I420: return 3;
    case PixelFormat::invalid: break;
    }
    return 0;
}

bool isPlanar(PixelFormat format) { return planeCount(format) > 1; }

PlaneShape planeShape(PixelFormat format, std::size_t plane) {
    switch (format) {
    case PixelFormat::ARGB:
    case PixelFormat::BGRA:
    case PixelFormat::RGBA:
    case PixelFormat::oneComponentFloat: return {1, 1, 4};
    case PixelFormat::oneComponent8: return {1, 1, 1};
    case PixelFormat::UYVY: return {1, 1, 2};
    case PixelFormat::NV12:
    // One chroma element is a pair of bytes at half width and half height, so 1920 pixels give 960
    // elements, again 1920 bytes.
    case PixelFormat::NV12FullRange: return plane == 0 ? PlaneShape{1, 1, 1} : PlaneShape{2, 2, 2};
    case PixelFormat::I420: return plane == 0 ? PlaneShape{1, 1, 1} : PlaneShape{2, 2, 1};
    case PixelFormat::invalid: break;
    }
    return {1, 1, 0};
}

std::string fourCCText(uint32_t code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        // Takes the highest byte first, the reverse of fourCC(). ARGB, 0x20, therefore reads as
        // three question marks and a space.
        const char c = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
        s[i] = (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

}  // namespace velorin::media
