// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Alpha.h"

#include <cmath>
#include <cstring>

namespace velorin::imaging {

Error scaleAlpha(const Buffer& buffer, float factor) {
    if (!buffer.data) return Error::nullPointerArgument;
    if (!buffer.valid(4)) return Error::invalidRowBytes;
    if (!(factor >= 0.0f && factor <= 1.0f)) return Error::invalidParameter;
    const std::size_t rowLength = static_cast<std::size_t>(buffer.width) * 4;
    if (factor == 0.0f) {
        for (int y = 0; y < buffer.height; ++y) std::memset(buffer.row(y), 0, rowLength);
        return Error::none;
    }
    if (factor == 1.0f) return Error::none;
    // The product in single precision, truncated, looked up per alpha value.
    uint8_t table[256];
    for (int a = 0; a < 256; ++a) table[a] = static_cast<uint8_t>(static_cast<float>(a) * factor);
    for (int y = 0; y < buffer.height; ++y) {
        uint8_t* p = buffer.row(y) + 3;
        for (int x = 0; x < buffer.width; ++x) p[4 * x] = table[p[4 * x]];
    }
    return Error::none;
}

}  // namespace velorin::imaging
