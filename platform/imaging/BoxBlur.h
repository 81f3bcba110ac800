// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Box blur of 4-byte pixels with extended edges.
//
// Each output channel is the mean of the n x n neighbourhood around the pixel,
// rounded to nearest ((sum + n*n/2) / (n*n)); pixels outside the picture take
// the value of the nearest edge pixel. All four channels are blurred. The cost
// per pixel does not depend on n: a running column sum per row and a prefix
// sum along the row, both in integers.

#include "platform/imaging/Buffer.h"

namespace velorin::imaging {

constexpr int kMaxBoxKernelSize = 1023;

// n odd, 1 to kMaxBoxKernelSize (else invalidKernelSize). src and dst have the
// same size and must not overlap. Needs a few rows of scratch memory.
Error boxBlur(const Buffer& src, const Buffer& dst, int kernelSize);

}  // namespace velorin::imaging
