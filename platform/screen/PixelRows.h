// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plain per-row pixel loops of the capture path (the compiler vectorises them).

#include <cstddef>
#include <cstdint>

namespace velorin::screen {

// Copies 32-bit X pixels (B, G, R, unused) into BGRA with alpha 255: a
// depth-24 visual leaves the fourth byte 0, which would read as transparent.
void copyRowsOpaque(const uint8_t* src, std::size_t srcBytesPerRow, uint8_t* dst, std::size_t dstBytesPerRow,
                    int width, int height);

// XFixes hands cursor pixels as one unsigned long each (8 bytes on x86-64)
// holding premultiplied 0xAARRGGBB in the low 32 bits.
void cursorPixelsToBGRA(const unsigned long* src, uint32_t* dst, std::size_t count);

// Draws premultiplied BGRA `src` (width x height, tightly packed) over BGRA
// `dst` with its top-left at (x, y); parts outside dst are clipped.
void blendPremultiplied(const uint32_t* src, int width, int height, uint8_t* dst, std::size_t dstBytesPerRow,
                        int dstWidth, int dstHeight, int x, int y);

}  // namespace velorin::screen
