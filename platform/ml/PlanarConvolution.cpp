// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/PlanarConvolution.h"

#include <algorithm>
#include <cstddef>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velorin::ml {
namespace {

// to[x] += w * from[x] for x in [0, n): the same products and sums in the
// vector part and the tail, so the result does not depend on the alignment.
void addScaledRow(float* to, const float* from, float w, int n) {
    int x = 0;
#ifdef __SSE2__
    const __m128 weight = _mm_set1_ps(w);
    for (; x + 4 <= n; x += 4)
        _mm_storeu_ps(to + x, _mm_add_ps(_mm_loadu_ps(to + x), _mm_mul_ps(weight, _mm_loadu_ps(from + x))));
#endif
    for (; x < n; ++x) to[x] += w * from[x];
}

}  // namespace

PlanarConvolution::PlanarConvolution(const PlanarConvolutionShape& shape, const float* weights, const float* bias)
    : shape_(shape),
      weights_(weights, weights + static_cast<std::size_t>(shape.outputs) * shape.channels * shape.kernelHeight *
                                      shape.kernelWidth),
      bias_(static_cast<std::size_t>(shape.outputs), 0.0f) {
    if (bias) std::copy_n(bias, shape.outputs, bias_.begin());
}

void PlanarConvolution::compute(const float* source, float* destination, int first, int last) const {
    const auto& s = shape_;
    const std::size_t inPlane = static_cast<std::size_t>(s.height) * s.width;
    const std::size_t outPlane = static_cast<std::size_t>(s.outHeight) * s.outWidth;
    for (int o = 0; o < s.outputs; ++o) {
        for (int y = first; y < last; ++y) {
            float* out = destination + o * outPlane + static_cast<std::size_t>(y) * s.outWidth;
            std::fill_n(out, s.outWidth, bias_[o]);
            for (int c = 0; c < s.channels; ++c) {
                for (int ky = 0; ky < s.kernelHeight; ++ky) {
                    const int iy = y - s.padTop + ky * s.dilationHeight;
                    if (iy < 0 || iy >= s.height) continue;  // zero padding
                    const float* row = source + c * inPlane + static_cast<std::size_t>(iy) * s.width;
                    for (int kx = 0; kx < s.kernelWidth; ++kx) {
                        const float w = weights_[((static_cast<std::size_t>(o) * s.channels + c) * s.kernelHeight + ky) *
                                                     s.kernelWidth +
                                                 kx];
                        // Output columns whose input column lies inside the row.
                        const int shift = kx * s.dilationWidth - s.padLeft;
                        const int x0 = std::max(0, -shift);
                        const int x1 = std::min(s.outWidth, s.width - shift);
                        if (x1 > x0) addScaledRow(out + x0, row + (x0 + shift), w, x1 - x0);
                    }
                }
            }
        }
    }
}

}  // namespace velorin::ml
