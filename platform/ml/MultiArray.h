// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A dense float32 tensor in row-major order: the recurrent state and other
// non-picture values that models take and give.

#include <cstddef>
#include <memory>
#include <vector>

namespace velorin::ml {

class MultiArray {
public:
    // Zero-filled; every dimension must be at least 1 (else empty()).
    explicit MultiArray(std::vector<int> shape);
    MultiArray(std::vector<int> shape, std::vector<float> values);

    const std::vector<int>& shape() const { return shape_; }
    std::size_t count() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    float* data() { return values_.data(); }
    const float* data() const { return values_.data(); }

    // The number of elements a shape holds; 0 when a dimension is below 1.
    static std::size_t countOf(const std::vector<int>& shape);

private:
    std::vector<int> shape_;
    std::vector<float> values_;
};

using MultiArrayRef = std::shared_ptr<const MultiArray>;

}  // namespace velorin::ml
