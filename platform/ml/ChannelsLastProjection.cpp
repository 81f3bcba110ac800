// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/ChannelsLastProjection.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/ml/VectorUnits.h"

#if defined(__x86_64__)
#include <immintrin.h>
// Computes a few output planes as dot products of each pixel's run of channels with one weight row
// per output, plus that output's bias. The constructor copies the weights into rows padded with
// zeros to a multiple of eight, and compute relies on that padding to load whole weight vectors at
// the tail. compute writes only pixels [first, last) of each plane and changes no member, so
// threads can share one object over disjoint ranges.
#define VELORIN_PROJECTION __attribute__((target("avx2,fma")))
#define VELORIN_PROJECTION_INLINE __attribute__((target("avx2,fma"), always_inline)) inline
#endif

namespace velorin::ml {
namespace {

constexpr int kProjectionLanes = 8;

// Rounds up to a multiple of eight: 8 stays 8, and 20 becomes (20 + 7) / 8 * 8 = 24.
int roundedToLanes(int n) { return (n + kProjectionLanes - 1) / kProjectionLanes * kProjectionLanes; }

#if defined(__x86_64__)

// The lane sums of eight vectors, one a lane: the first vector's sum in
// lane 0, and so on.
VELORIN_PROJECTION_INLINE __m256 laneSums(const __m256 v[kProjectionLanes]) {
    const __m256 h01 = _mm256_hadd_ps(v[0], v[1]), h23 = _mm256_hadd_ps(v[2], v[3]);
    const __m256 h45 = _mm256_hadd_ps(v[4], v[5]), h67 = _mm256_hadd_ps(v[6], v[7]);
    const __m256 q0 = _mm256_hadd_ps(h01, h23), q1 = _mm256_hadd_ps(h45, h67);
    // hadd stays within 128-bit halves, so q0 holds the low-half sums of v[0] to v[3] below their
    // high-half sums; adding the two permutations joins them.
    return _mm256_add_ps(_mm256_permute2f128_ps(q0, q1, 0x20), _mm256_permute2f128_ps(q0, q1, 0x31));
}

// A masked load reads the lanes whose sign bit is set, hence -1; 20 channels leave 20 % 8 = 4 such
// lanes.
VELORIN_PROJECTION_INLINE __m256i projectionMask(int lanes) {
    alignas(32) int32_t bits[kProjectionLanes];
    for (int i = 0; i < kProjectionLanes; ++i) bits[i] = i < lanes ? -1 : 0;
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bits));
}

// The eight channel-wise products of one pixel with one output's weights,
// summed over the channel groups.
VELORIN_PROJECTION_INLINE __m256 pixelProducts(const float* pixel, const float* weights, int channels,
                                               __m256i tail) {
    __m256 sum = _mm256_setzero_ps();
    int c = 0;
    for (; c + kProjectionLanes <= channels; c += kProjectionLanes)
        sum = _mm256_fmadd_ps(_mm256_loadu_ps(pixel + c), _mm256_loadu_ps(weights + c), sum);
    // The pixel is masked because the floats after its last channel belong to the next pixel or
    // lie past the tensor.
    if (c < channels) sum = _mm256_fmadd_ps(_mm256_maskload_ps(pixel + c, tail), _mm256_loadu_ps(weights + c), sum);
    return sum;
}

#endif

}  // namespace

bool ChannelsLastProjection::available() { return cpuHasAvx2AndFma(); }

ChannelsLastProjection::ChannelsLastProjection(int channels, int outputs, int pixels, const float* weights,
                                               const float* bias)
    : channels_(channels),
      outputs_(outputs),
      pixels_(pixels),
      weights_(static_cast<std::size_t>(outputs) * roundedToLanes(channels), 0.0f),
      bias_(static_cast<std::size_t>(outputs), 0.0f) {
    const std::size_t row = static_cast<std::size_t>(roundedToLanes(channels));
    for (int o = 0; o < outputs; ++o)
        std::copy_n(weights + static_cast<std::size_t>(o) * channels, channels, weights_.begin() + o * row);
    if (bias) std::copy_n(bias, outputs, bias_.begin());
}

#if defined(__x86_64__)

VELORIN_PROJECTION void ChannelsLastProjection::compute(const float* source, float* destination, int first,
                                                        int last) const {
    const std::size_t row = static_cast<std::size_t>(roundedToLanes(channels_));
    const __m256i tail = projectionMask(channels_ % kProjectionLanes);
    for (int o = 0; o < outputs_; ++o) {
        const float* w = weights_.data() + o * row;
        float* plane = destination + static_cast<std::size_t>(o) * pixels_;
        const __m256 bias = _mm256_set1_ps(bias_[static_cast<std::size_t>(o)]);
        int p = first;
        for (; p + kProjectionLanes <= last; p += kProjectionLanes) {
            __m256 products[kProjectionLanes];
            for (int k = 0; k < kProjectionLanes; ++k)
                products[k] =
                    pixelProducts(source + static_cast<std::size_t>(p + k) * channels_, w, channels_, tail);
            _mm256_storeu_ps(plane + p, _mm256_add_ps(laneSums(products), bias));
        }
        // Fewer than eight pixels remain. This path rounds differently from the vector one, so
        // where a range ends can change the last bits of a result.
        for (; p < last; ++p) {
            const float* pixel = source + static_cast<std::size_t>(p) * channels_;
            float sum = bias_[static_cast<std::size_t>(o)];
            for (int c = 0; c < channels_; ++c) sum += pixel[c] * w[c];
            plane[p] = sum;
        }
    }
}

#else

// Writes nothing; DnnlConvolutionLayer::makeProjection builds this class only where available()
// holds.
void ChannelsLastProjection::compute(const float*, float*, int, int) const {}

#endif

}  // namespace velorin::ml
