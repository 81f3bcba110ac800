// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The LUT engine's interpolation evaluated for eight pixels at once with
// AVX2, in the engine's order of single-precision operations, so every byte
// equals the one-pixel path's.

#include <cstddef>
#include <cstdint>

namespace velorin {

struct LutKernelTable {
    const uint8_t* texels;  // N^3 entries of 3 bytes, plus 4 spare bytes
    uint32_t size;          // N
};

// Whether this processor runs the kernel.
bool lutKernelAvailable();

// Recolours `groups` groups of eight four-byte pixels in place, leaving the
// fourth byte of each, and writes each input pixel's 24-bit colour key
// (byte 0 << 16 | byte 1 << 8 | byte 2) to `keys`.
void lutKernel(const LutKernelTable& table, uint8_t* pixels, std::size_t groups, uint32_t* keys);

}  // namespace velorin
