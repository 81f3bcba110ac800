// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/MultiArray.h"

namespace velorin::ml {

// Ties an array's length to its shape: a shape with no dimensions, or one below 1, counts as 0,
// while {2, 3} counts as 6.
std::size_t MultiArray::countOf(const std::vector<int>& shape) {
    if (shape.empty()) return 0;
    std::size_t n = 1;
    for (int d : shape) {
        if (d < 1) return 0;
        n *= static_cast<std::size_t>(d);
    }
    return n;
}

MultiArray::MultiArray(std::vector<int> shape) : shape_(std::move(shape)), values_(countOf(shape_), 0.0f) {}

MultiArray::MultiArray(std::vector<int> shape, std::vector<float> values)
    : shape_(std::move(shape)), values_(std::move(values)) {
    // Five values for {2, 3} are dropped whole: empty() turns true, though shape() still answers
    // {2, 3}.
    if (values_.size() != countOf(shape_)) values_.clear();
}

}  // namespace velorin::ml
