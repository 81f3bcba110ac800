// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The row conversions between pictures and a model's float tensors. Each has
// a plain loop and a vector one (SSE2, on every x86-64) that gives the same
// floats and bytes.

#include <cstdint>

namespace velorin::ml {

// BGRA pixels to the R, G and B planes of a tensor, each byte / 255.
void bgraRowToPlanes(const uint8_t* bgra, float* r, float* g, float* b, int width);
void bgraRowToPlanesPlain(const uint8_t* bgra, float* r, float* g, float* b, int width);

// Values in [0, 1] to bytes: round(255 x value), clamped to [0, 255]; NaN
// becomes 0.
void unitRowToBytes(const float* values, uint8_t* bytes, int width);
void unitRowToBytesPlain(const float* values, uint8_t* bytes, int width);

}  // namespace velorin::ml
