// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The row conversions between pictures and a model's float tensors. Each has
// a plain loop and vector ones (SSE2, on every x86-64, and AVX2 where the
// processor has it) that give the same floats and bytes.

#include <cstdint>

namespace velorin::ml {

// BGRA pixels to the R, G and B planes of a tensor, each byte / 255.
void bgraRowToPlanes(const uint8_t* bgra, float* r, float* g, float* b, int width);
void bgraRowToPlanesPlain(const uint8_t* bgra, float* r, float* g, float* b, int width);

// One row of a picture scaled bilinearly (LinearTaps.h) to the R, G and B
// planes, each value / 255: the row between the source rows `top` and
// `bottom`, `down` the bottom one's weight; `columns` has `width` taps.
struct LinearTaps;
void scaledBgraRowToPlanes(const uint8_t* top, const uint8_t* bottom, float down, const LinearTaps& columns, float* r,
                           float* g, float* b, int width);

// One row of a guided filter's matte before it is clipped: per pixel
// scale x mean + offset, where mean is the pixel's B, G and R / 255 averaged
// and scale and offset lie between their rows above (`...Top`) and below,
// `down` the weight of the ones below.
void guidedMatteRow(const uint8_t* bgra, const float* scaleTop, const float* scaleBottom, const float* offsetTop,
                    const float* offsetBottom, float down, float* values, int width);
void guidedMatteRowPlain(const uint8_t* bgra, const float* scaleTop, const float* scaleBottom,
                         const float* offsetTop, const float* offsetBottom, float down, float* values, int width);

// One row of `sourceWidth` values enlarged across by `columns` (`width`
// taps): each value source[first] x (1 - weight) + source[second] x weight.
void enlargedRow(const float* source, int sourceWidth, const LinearTaps& columns, float* out, int width);
void enlargedRowPlain(const float* source, const LinearTaps& columns, float* out, int width);

// Values in [0, 1] to bytes: round(255 x value), clamped to [0, 255]; NaN
// becomes 0.
void unitRowToBytes(const float* values, uint8_t* bytes, int width);
void unitRowToBytesPlain(const float* values, uint8_t* bytes, int width);

}  // namespace velorin::ml
