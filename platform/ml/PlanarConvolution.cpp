// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/PlanarConvolution.h"

#include <algorithm>
#include <array>
#include <cstddef>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/imaging/CpuFeatures.h"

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

// One input row's contribution to an output row: out[x] += w * row[x + shift]
// for x in [first, last), the columns whose input lies in the row.
struct Tap {
    const float* row;
    float w;
    int shift;
    int first, last;
};

// Taps of one output row summed in one pass where all of them apply:
// out[x] = bias + the taps' products in their order, the same products and
// sums as one pass a tap.
void sumTapsPlain(float* out, int first, int last, float bias, const Tap* taps, int count) {
    for (int x = first; x < last; ++x) {
        float sum = bias;
        for (int t = 0; t < count; ++t) sum += taps[t].w * taps[t].row[x + taps[t].shift];
        out[x] = sum;
    }
}

#if defined(__x86_64__)
VELORIN_AVX2 void sumTapsAvx2(float* out, int first, int last, float bias, const Tap* taps, int count) {
    int x = first;
    const __m256 b = _mm256_set1_ps(bias);
    for (; x + 8 <= last; x += 8) {
        __m256 sum = b;
        for (int t = 0; t < count; ++t)
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(taps[t].w), _mm256_loadu_ps(taps[t].row + x + taps[t].shift)));
        _mm256_storeu_ps(out + x, sum);
    }
    sumTapsPlain(out, x, last, bias, taps, count);
}
#endif

void sumTaps(float* out, int first, int last, float bias, const Tap* taps, int count) {
#if defined(__x86_64__)
    if (imaging::cpuHasAvx2()) {
        sumTapsAvx2(out, first, last, bias, taps, count);
        return;
    }
#endif
    sumTapsPlain(out, first, last, bias, taps, count);
}

// Taps an output row may have to be summed in one pass.
constexpr int kMaxTaps = 64;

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
            if (sumRow(source, out, o, y)) continue;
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

bool PlanarConvolution::sumRow(const float* source, float* out, int o, int y) const {
    const auto& s = shape_;
    const std::size_t inPlane = static_cast<std::size_t>(s.height) * s.width;
    std::array<Tap, kMaxTaps> taps;
    int count = 0;
    int inside = 0, end = s.outWidth;  // the columns every tap reaches
    for (int c = 0; c < s.channels; ++c) {
        for (int ky = 0; ky < s.kernelHeight; ++ky) {
            const int iy = y - s.padTop + ky * s.dilationHeight;
            if (iy < 0 || iy >= s.height) continue;  // zero padding
            for (int kx = 0; kx < s.kernelWidth; ++kx) {
                if (count == kMaxTaps) return false;
                const int shift = kx * s.dilationWidth - s.padLeft;
                Tap& t = taps[static_cast<std::size_t>(count++)];
                t.row = source + c * inPlane + static_cast<std::size_t>(iy) * s.width;
                t.w = weights_[((static_cast<std::size_t>(o) * s.channels + c) * s.kernelHeight + ky) * s.kernelWidth +
                               kx];
                t.shift = shift;
                t.first = std::max(0, -shift);
                t.last = std::min(s.outWidth, s.width - shift);
                inside = std::max(inside, t.first);
                end = std::min(end, t.last);
            }
        }
    }
    const float bias = bias_[static_cast<std::size_t>(o)];
    if (end <= inside) return false;
    sumTaps(out, inside, end, bias, taps.data(), count);
    // The edge columns, where some taps read the padding: each tap that
    // reaches them, in order.
    for (int x = 0; x < s.outWidth; ++x) {
        if (x == inside) x = end;
        if (x >= s.outWidth) break;
        float sum = bias;
        for (int t = 0; t < count; ++t) {
            const Tap& tap = taps[static_cast<std::size_t>(t)];
            if (x >= tap.first && x < tap.last) sum += tap.w * tap.row[x + tap.shift];
        }
        out[x] = sum;
    }
    return true;
}

}  // namespace velorin::ml
