// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The taps of a bilinear resize along one axis with half-pixel centres, as
// OpenCV's resize computes them for float pictures (and so its resize layer
// in a network): destination index i reads the source at
// (i + 0.5) x from / to - 0.5, from its two neighbours, the position held
// inside the first and last source index.

#include <vector>

namespace velorin::ml {

struct LinearTaps {
    // Per destination index: the two source indices and the second's weight
    // (the first weighs 1 - weight).
    std::vector<int> first;
    std::vector<int> second;
    std::vector<float> weight;

    // The taps from `from` source indices to `to` destination ones (both at least 1).
    static LinearTaps make(int from, int to);
};

}  // namespace velorin::ml
