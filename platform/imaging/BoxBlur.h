// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Box blur of 4-byte pixels with extended edges.
//
// Each output channel is the mean of the n x n neighbourhood around the pixel,
// rounded to nearest ((sum + n*n/2) / (n*n)); pixels outside the picture take
// the value of the nearest edge pixel. All four channels are blurred. The cost
// per pixel does not depend on n: running column sums over whole rows, then a
// running sum per channel along each row, both in integers, and the rounding
// divide done as an exact multiply and shift.

#include <functional>

#include "platform/imaging/Buffer.h"

namespace velorin::imaging {

constexpr int kMaxBoxKernelSize = 1023;

// floor(y / (n * n)) for every y = window sum + half the blur can meet (0 to
// 255 n^2 + half), without a divide: y * inverse in single precision when
// inverse is set, else y * multiplier >> shift in 64 bits. forKernel checks
// the choice is exact over that whole range.
struct BoxDivisor {
    uint32_t half = 0;
    uint32_t limit = 0;  // the largest y
    float inverse = 0.0f;
    uint32_t multiplier = 0;
    uint32_t shift = 0;

    uint32_t operator()(uint32_t y) const;

    static BoxDivisor forKernel(int kernelSize);
};

// n odd, 1 to kMaxBoxKernelSize (else invalidKernelSize). src and dst have the
// same size and must not overlap. Uses two rows of scratch memory kept by the
// calling thread between calls.
Error boxBlur(const Buffer& src, const Buffer& dst, int kernelSize);

// Rows [firstRow, endRow) of that blur written into the same rows of dst,
// byte for byte, so bands of rows can be blurred on several threads at once;
// each band first sums the n rows around its first row. A band outside the
// picture: invalidParameter.
Error boxBlurRows(const Buffer& src, const Buffer& dst, int kernelSize, int firstRow, int endRow);

// The same rows of the blur without a picture to hold them: each row is
// handed to `row` as soon as it is made (its 4 * width bytes, in scratch
// memory of the calling thread that the next row overwrites), so a caller
// can use it while it is still in cache.
using BlurredRow = std::function<void(int y, uint8_t* bytes)>;
Error boxBlurRows(const Buffer& src, int kernelSize, int firstRow, int endRow, const BlurredRow& row);

}  // namespace velorin::imaging
