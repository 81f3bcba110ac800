// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether two buffers of four-byte pixels show the same picture: the same
// size and format and the same pixels in every row (what lies past a row's
// pixels may differ).

#include <cstring>

#include "platform/media/PixelBuffer.h"

namespace velorin::testing {

inline bool sameRows(const media::PixelBuffer& a, const media::PixelBuffer& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.format() != b.format()) return false;
    const std::size_t used = std::size_t(4) * static_cast<std::size_t>(a.width());
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.baseAddress() + y * a.bytesPerRow(), b.baseAddress() + y * b.bytesPerRow(), used) != 0)
            return false;
    return true;
}

}  // namespace velorin::testing
