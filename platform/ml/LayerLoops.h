// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The loops BandedLayer runs in place of OpenCV's own for a few small
// layers of a segmentation network: each gives exactly the floats OpenCV's
// layer gives (the same operations on each element, in the same order), at
// the speed of memory rather than of OpenCV's general loops.

#include <cstddef>

namespace velorin::ml {

// The mean of each of `channels` planes of `size` floats, as OpenCV's global
// average pooling computes it: the plane summed in order, times 1 / size.
void planeMeans(const float* planes, std::size_t size, int channels, float* means);

// Each of `channels` planes of `size` floats times its channel's factor.
void scaledPlanes(const float* planes, const float* factors, std::size_t size, int channels, float* out);

enum class ElementOperation { sum, difference, product, quotient };

// out[i] = a[i] op b[i] for i in [0, count).
void combineElements(ElementOperation operation, const float* a, const float* b, float* out, std::size_t count);

}  // namespace velorin::ml
