// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/LinearTaps.h"

#include <algorithm>
#include <cmath>

namespace velorin::ml {

// Works out, for each destination index, which two source indices to blend and how far to lean
// toward the second.
LinearTaps LinearTaps::make(int from, int to) {
    LinearTaps taps;
    taps.first.resize(static_cast<std::size_t>(to));
    taps.second.resize(static_cast<std::size_t>(to));
    taps.weight.resize(static_cast<std::size_t>(to));
    const double scale = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        float position = static_cast<float>((i + 0.5) * scale - 0.5);
        int index = static_cast<int>(std::floor(position));
        float weight = position - static_cast<float>(index);
        // Going from 2 to 4, index 0 lands at -0.25 and is held at source 0, index 1 lands at 0.25
        // and gives source 1 a weight of 0.25, and index 3 lands at 1.25 and is held at source 1.
        if (index < 0) index = 0, weight = 0.0f;
        if (index >= from - 1) index = from - 1, weight = 0.0f;
        taps.first[static_cast<std::size_t>(i)] = index;
        taps.second[static_cast<std::size_t>(i)] = std::min(index + 1, from - 1);
        taps.weight[static_cast<std::size_t>(i)] = weight;
    }
    return taps;
}

}  // namespace velorin::ml
