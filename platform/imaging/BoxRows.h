// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-row step of the box blur, hand-vectorised where the CPU allows.

#include <cstdint>

#include "platform/imaging/Buffer.h"

namespace velorin::imaging::box {

#if defined(__x86_64__)
// AVX2: one output row straight from the row's extended 16-bit column sums
// (`width` + n - 1 pixels, see BoxBlur.cpp): the window sums of two pixels
// move together, and each is divided as trunc(float(sum + half) * inverse),
// the single-precision way of BoxDivisor. Only for CPUs that have AVX2.
void windowRowAvx2(uint8_t* out, const uint16_t* ext, int width, int n, uint32_t half, float inverse);
#endif

// True when windowRowAvx2 may run here.
bool vectorRows();

// The blur with the plain loops only: the reference the vector rows are held to.
Error boxBlurPlain(const Buffer& src, const Buffer& dst, int kernelSize);

}  // namespace velorin::imaging::box
