// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Row loops of the LUT engine, with AVX2 forms chosen at run time.
//
// The result cache holds one 32-bit entry per 24-bit colour: the three
// result bytes in bytes 0..2 and kLutEntryDone (byte 3 all ones, of which the
// lookups read the top bit) once the colour has been interpolated; an entry
// never entered is zero. Entries are laid out in blocks of 8 x 8 x 8
// colours, so the similar colours of neighbouring pixels share cache lines
// and pages.
//
// The interpolation kernel evaluates the engine's single-precision
// arithmetic for eight pixels at once, in the same order of operations, so
// every byte equals the one-pixel path's.

#include <cstddef>
#include <cstdint>

namespace velorin {

constexpr uint32_t kLutEntryDone = 0xff000000u;
constexpr std::size_t kLutEntries = std::size_t{1} << 24;

// The entry of the colour in bytes 0..2 of a little-endian pixel word.
inline uint32_t lutEntryIndex(uint32_t pixel) {
    return ((pixel & 0xf8u) << 16) | ((pixel & 0xf800u) << 3) | ((pixel & 0xf80000u) >> 10) | ((pixel & 0x7u) << 6) |
           ((pixel & 0x700u) >> 5) | ((pixel & 0x70000u) >> 16);
}

struct LutKernelTable {
    const uint8_t* texels;  // N^3 entries of 3 bytes, plus 4 spare bytes
    uint32_t size;          // N
};

// Whether this processor runs the AVX2 forms.
bool lutKernelAvailable();

// Recolours `groups` groups of eight four-byte pixels in place by
// interpolation, leaving the fourth byte of each.
void lutKernel(const LutKernelTable& table, uint8_t* pixels, std::size_t groups);

// Recolours the `count` pixels whose colours have a done entry, leaves the
// others and writes their positions to `misses`; returns how many there are.
// Pixels are four bytes each, rows back to back.
std::size_t lutLookup(const uint32_t* entries, uint8_t* pixels, std::size_t count, uint32_t* misses);
// The same without AVX2; positions are numbered from `first`.
std::size_t lutLookupBaseline(const uint32_t* entries, uint8_t* pixels, std::size_t count, uint32_t* misses,
                              uint32_t first);

}  // namespace velorin
