// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bilinear scaling of 8-bit four-channel pixels (BGRA) between two views.

#include <cstdint>

namespace velorin {

struct BgraView {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
};

// false for an empty view.
bool scaleBgra(const BgraView& source, const BgraView& destination);

}  // namespace velorin
