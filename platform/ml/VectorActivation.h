// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-element functions the hand-written convolutions apply to their
// outputs before storing them (the activations oneDNN fuses into its own),
// on AVX2 vectors of eight floats. A function of these may only be used in
// code built for AVX2 and FMA, where cpuHasAvx2AndFma() holds (VectorUnits.h).

#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#define VELORIN_VECTOR_ACTIVATION_INLINE __attribute__((target("avx2,fma"), always_inline)) inline
#endif

namespace velorin::ml {

struct VectorActivation {
    enum class Kind { none, relu, clip, hardSwish, sigmoid, tanh };
    Kind kind = Kind::none;
    float alpha = 0.0f;  // relu: the slope below zero; clip: the lower bound
    float beta = 0.0f;   // clip: the upper bound
};

// `f(std::integral_constant<VectorActivation::Kind, k>())` for the kind k
// `kind` is: a loop instantiated for each kind, chosen once a pass.
template <class F>
void forActivationKind(VectorActivation::Kind kind, const F& f) {
    using Kind = VectorActivation::Kind;
    switch (kind) {
        case Kind::none: f(std::integral_constant<Kind, Kind::none>()); break;
        case Kind::relu: f(std::integral_constant<Kind, Kind::relu>()); break;
        case Kind::clip: f(std::integral_constant<Kind, Kind::clip>()); break;
        case Kind::hardSwish: f(std::integral_constant<Kind, Kind::hardSwish>()); break;
        case Kind::sigmoid: f(std::integral_constant<Kind, Kind::sigmoid>()); break;
        case Kind::tanh: f(std::integral_constant<Kind, Kind::tanh>()); break;
    }
}

#if defined(__x86_64__)

// e^x within a few units in the last place for x in [-87, 88] (clamped
// beyond): 2^n e^r with r in [-ln 2 / 2, ln 2 / 2] and a polynomial for e^r.
VELORIN_VECTOR_ACTIVATION_INLINE __m256 exponential(__m256 x) {
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.0f)), _mm256_set1_ps(88.0f));
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // ln 2 in two parts, so that n x ln 2 is exact in its first part.
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    const __m256 er = _mm256_add_ps(_mm256_fmadd_ps(p, _mm256_mul_ps(r, r), r), _mm256_set1_ps(1.0f));
    const __m256i bits = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(er, _mm256_castsi256_ps(bits));
}

// 1 / d to within a unit or two in the last place: the processor's estimate
// (12 bits) and one Newton step. A d above 2^126 gives 0.
VELORIN_VECTOR_ACTIVATION_INLINE __m256 reciprocal(__m256 d) {
    const __m256 r = _mm256_rcp_ps(d);
    return _mm256_mul_ps(r, _mm256_fnmadd_ps(d, r, _mm256_set1_ps(2.0f)));
}

template <VectorActivation::Kind kind>
VELORIN_VECTOR_ACTIVATION_INLINE __m256 activate(__m256 x, __m256 alpha, __m256 beta) {
    using Kind = VectorActivation::Kind;
    const __m256 one = _mm256_set1_ps(1.0f);
    if constexpr (kind == Kind::relu) {
        // max(x, 0) + slope x min(x, 0), the same value for a zero slope.
        const __m256 zero = _mm256_setzero_ps();
        return _mm256_fmadd_ps(alpha, _mm256_min_ps(x, zero), _mm256_max_ps(x, zero));
    } else if constexpr (kind == Kind::clip) {
        return _mm256_min_ps(_mm256_max_ps(x, alpha), beta);
    } else if constexpr (kind == Kind::hardSwish) {
        const __m256 gate = _mm256_fmadd_ps(x, _mm256_set1_ps(1.0f / 6.0f), _mm256_set1_ps(0.5f));
        return _mm256_mul_ps(x, _mm256_min_ps(_mm256_max_ps(gate, _mm256_setzero_ps()), one));
    } else if constexpr (kind == Kind::sigmoid) {
        return reciprocal(_mm256_add_ps(one, exponential(_mm256_sub_ps(_mm256_setzero_ps(), x))));
    } else if constexpr (kind == Kind::tanh) {
        // 1 - 2 / (1 + e^2x): exact limits at both ends.
        const __m256 e = exponential(_mm256_add_ps(x, x));
        return _mm256_fnmadd_ps(_mm256_set1_ps(2.0f), reciprocal(_mm256_add_ps(one, e)), one);
    } else {
        (void)alpha, (void)beta, (void)one;
        return x;
    }
}

#endif  // __x86_64__

}  // namespace velorin::ml
