// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/ColorControls.h"

#include <cmath>
#include <cstring>

#include "platform/imaging/VectorClones.h"

namespace velorin::imaging {
namespace {

constexpr float kRedWeight = 0.2125f;
constexpr float kGreenWeight = 0.7154f;
constexpr float kBlueWeight = 0.0721f;
constexpr float kInverse = 1.0f / 255.0f;

// The controls as the row loops use them.
struct Factors {
    float s, b, k, gain;
};

Factors factorsOf(const ColorControls& controls) {
    // Computed in double and rounded once, so 0.5 EV is exactly the float of sqrt(2).
    return {controls.saturation, controls.brightness, controls.contrast,
            static_cast<float>(std::exp2(static_cast<double>(controls.exposure)))};
}

inline uint8_t toByte(float value) {
    float v = value * 255.0f + 0.5f;
    v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    return static_cast<uint8_t>(v);
}

void pixelsPlain(const uint8_t* src, uint8_t* dst, int count, const Factors& f) {
    for (int x = 0; x < count; ++x) {
        const uint8_t* p = src + 4 * x;
        uint8_t* q = dst + 4 * x;
        const float blue = p[0] * kInverse;
        const float green = p[1] * kInverse;
        const float red = p[2] * kInverse;
        const uint8_t alpha = p[3];
        const float l = kRedWeight * red + kGreenWeight * green + kBlueWeight * blue;
        const float grey = l * (1.0f - f.s);
        q[0] = toByte((((grey + blue * f.s) + f.b - 0.5f) * f.k + 0.5f) * f.gain);
        q[1] = toByte((((grey + green * f.s) + f.b - 0.5f) * f.k + 0.5f) * f.gain);
        q[2] = toByte((((grey + red * f.s) + f.b - 0.5f) * f.k + 0.5f) * f.gain);
        q[3] = alpha;
    }
}

// Eight pixels at a time with the plain loop's operations in the plain loop's
// order, lane by lane, so the bytes are the same; the rest goes the plain way.
using Floats = float __attribute__((vector_size(32)));
using Ints = int32_t __attribute__((vector_size(32)));
using Words = uint32_t __attribute__((vector_size(32)));

VELORIN_VECTOR_CLONES void pixelsEightWide(const uint8_t* src, uint8_t* dst, int count, const Factors& f) {
    const Floats zero{}, top = zero + 255.0f;
    const float s = f.s, b = f.b, k = f.k, gain = f.gain, keep = 1.0f - f.s;
    // Helpers take and give vectors through references: the baseline build
    // has no 32-byte registers to pass them in.
    auto channel = [](const Words& w, int shift, Floats& out) {
        out = __builtin_convertvector((Ints)((w >> shift) & 0xffu), Floats) * kInverse;
    };
    auto bytes = [&](const Floats& value, int shift, Words& out) {
        Floats v = value * 255.0f + 0.5f;
        v = v < zero ? zero : v;
        v = v > top ? top : v;
        out |= (Words)__builtin_convertvector(v, Ints) << shift;
    };
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        Words w;
        std::memcpy(&w, src + 4 * x, sizeof w);
        Floats blue, green, red;
        channel(w, 0, blue);
        channel(w, 8, green);
        channel(w, 16, red);
        const Floats l = kRedWeight * red + kGreenWeight * green + kBlueWeight * blue;
        const Floats grey = l * keep;
        Words out = w & 0xff000000u;
        bytes((((grey + blue * s) + b - 0.5f) * k + 0.5f) * gain, 0, out);
        bytes((((grey + green * s) + b - 0.5f) * k + 0.5f) * gain, 8, out);
        bytes((((grey + red * s) + b - 0.5f) * k + 0.5f) * gain, 16, out);
        std::memcpy(dst + 4 * x, &out, sizeof out);
    }
    pixelsPlain(src + 4 * x, dst + 4 * x, count - x, f);
}

}  // namespace

void colorControlsRow(const uint8_t* src, uint8_t* dst, int width, const ColorControls& controls) {
    pixelsEightWide(src, dst, width, factorsOf(controls));
}

void colorControlsRowPlain(const uint8_t* src, uint8_t* dst, int width, const ColorControls& controls) {
    pixelsPlain(src, dst, width, factorsOf(controls));
}

Error colorControls(const Buffer& src, const Buffer& dst, const ColorControls& controls) {
    if (!src.data || !dst.data) return Error::nullPointerArgument;
    if (!src.valid(4) || !dst.valid(4)) return Error::invalidRowBytes;
    if (src.width != dst.width || src.height != dst.height) return Error::bufferSizeMismatch;
    const Factors f = factorsOf(controls);
    for (int y = 0; y < src.height; ++y) pixelsEightWide(src.row(y), dst.row(y), src.width, f);
    return Error::none;
}

}  // namespace velorin::imaging
