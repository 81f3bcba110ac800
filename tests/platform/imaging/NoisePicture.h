// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A four-byte picture of random bytes, the same for the same seed.

#include <random>

#include "platform/imaging/Buffer.h"

namespace velorin::imaging::test {

inline OwnedBuffer noisePicture(int w, int h, unsigned seed) {
    OwnedBuffer b = OwnedBuffer::allocate(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 4 * w; ++x) b.view().row(y)[x] = static_cast<uint8_t>(rng());
    return b;
}

}  // namespace velorin::imaging::test
