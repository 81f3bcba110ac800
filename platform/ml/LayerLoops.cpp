// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/LayerLoops.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "platform/imaging/VectorClones.h"

// The plain loops below, vectorised for AVX2 and the baseline (the build's
// -O2 leaves loops that may alias unvectorised).
#define VELORIN_LAYER_LOOP VELORIN_VECTOR_CLONES __attribute__((optimize("O3")))

namespace velorin::ml {
namespace {

// The in-order sums of four planes, one a lane: four floats of each plane a
// step, turned about so that each lane adds its plane's floats one by one.
#if defined(__SSE2__)
__m128 fourPlaneSums(const float* p0, const float* p1, const float* p2, const float* p3, std::size_t size) {
    __m128 sums = _mm_setzero_ps();
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        __m128 a = _mm_loadu_ps(p0 + i), b = _mm_loadu_ps(p1 + i), c = _mm_loadu_ps(p2 + i), d = _mm_loadu_ps(p3 + i);
        // After the turn, a holds float i of all four planes, b holds float i + 1, and so on.
        // Adding them one after another keeps each plane's own order, which matters because float
        // addition rounds differently when regrouped.
        _MM_TRANSPOSE4_PS(a, b, c, d);
        sums = _mm_add_ps(sums, a);
        sums = _mm_add_ps(sums, b);
        sums = _mm_add_ps(sums, c);
        sums = _mm_add_ps(sums, d);
    }
    // The last one to three floats of each plane: for a size of 6 the loop above takes 0 to 3 and
    // this one takes 4 and 5.
    for (; i < size; ++i) sums = _mm_add_ps(sums, _mm_setr_ps(p0[i], p1[i], p2[i], p3[i]));
    return sums;
}
#endif

VELORIN_LAYER_LOOP void scaleRun(const float* p, float f, float* o, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) o[i] = p[i] * f;
}

VELORIN_LAYER_LOOP void sumRuns(const float* a, const float* b, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

VELORIN_LAYER_LOOP void differenceRuns(const float* a, const float* b, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

VELORIN_LAYER_LOOP void productRuns(const float* a, const float* b, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

VELORIN_LAYER_LOOP void quotientRuns(const float* a, const float* b, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] / b[i];
}

}  // namespace

void planeMeans(const float* planes, std::size_t size, int channels, float* means) {
    // size must be at least 1: at 0 the inverse is infinite and each mean comes out as NaN.
    const float inverse = 1.0f / static_cast<float>(size);
    int c = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(inverse);
    for (; c + 4 <= channels; c += 4) {
        const float* p = planes + static_cast<std::size_t>(c) * size;
        _mm_storeu_ps(means + c, _mm_mul_ps(fourPlaneSums(p, p + size, p + 2 * size, p + 3 * size, size), scale));
    }
#endif
    // Channels left over from the groups of four, or all of them without SSE2: of 10 channels, 8
    // and 9 come here. The sum runs in the same order as the vector one, so a plane's mean does
    // not depend on which path takes it.
    for (; c < channels; ++c) {
        const float* p = planes + static_cast<std::size_t>(c) * size;
        float sum = 0.0f;
        for (std::size_t i = 0; i < size; ++i) sum += p[i];
        means[c] = sum * inverse;
    }
}

void scaledPlanes(const float* planes, const float* factors, std::size_t size, int channels, float* out) {
    // factors holds one float a channel, and plane c starts c x size floats in, both in planes and
    // in out.
    for (int c = 0; c < channels; ++c)
        scaleRun(planes + static_cast<std::size_t>(c) * size, factors[c], out + static_cast<std::size_t>(c) * size,
                 size);
}

void combineElements(ElementOperation operation, const float* a, const float* b, float* out, std::size_t count) {
    // The operation is chosen once a call, so the loops carry no branch. Quotients follow float
    // division: a zero in b gives an infinity or NaN, not an error.
    switch (operation) {
        case ElementOperation::sum: sumRuns(a, b, out, count); break;
        case ElementOperation::difference: differenceRuns(a, b, out, count); break;
        case ElementOperation::product: productRuns(a, b, out, count); break;
        case ElementOperation::quotient: quotientRuns(a, b, out, count); break;
    }
}

}  // namespace velorin::ml
