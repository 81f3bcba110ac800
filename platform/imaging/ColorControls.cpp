// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/ColorControls.h"

#include <cmath>

namespace velorin::imaging {
namespace {

constexpr float kRedWeight = 0.2125f;
constexpr float kGreenWeight = 0.7154f;
constexpr float kBlueWeight = 0.0721f;

inline uint8_t toByte(float value) {
    float v = value * 255.0f + 0.5f;
    v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    return static_cast<uint8_t>(v);
}

}  // namespace

void colorControlsRow(const uint8_t* src, uint8_t* dst, int width, const ColorControls& controls) {
    const float s = controls.saturation;
    const float b = controls.brightness;
    const float k = controls.contrast;
    // Computed in double and rounded once, so 0.5 EV is exactly the float of sqrt(2).
    const float gain = static_cast<float>(std::exp2(static_cast<double>(controls.exposure)));
    const float inv = 1.0f / 255.0f;
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = src + 4 * x;
        uint8_t* q = dst + 4 * x;
        const float blue = p[0] * inv;
        const float green = p[1] * inv;
        const float red = p[2] * inv;
        const uint8_t alpha = p[3];
        const float l = kRedWeight * red + kGreenWeight * green + kBlueWeight * blue;
        const float grey = l * (1.0f - s);
        q[0] = toByte((((grey + blue * s) + b - 0.5f) * k + 0.5f) * gain);
        q[1] = toByte((((grey + green * s) + b - 0.5f) * k + 0.5f) * gain);
        q[2] = toByte((((grey + red * s) + b - 0.5f) * k + 0.5f) * gain);
        q[3] = alpha;
    }
}

Error colorControls(const Buffer& src, const Buffer& dst, const ColorControls& controls) {
    if (!src.data || !dst.data) return Error::nullPointerArgument;
    if (!src.valid(4) || !dst.valid(4)) return Error::invalidRowBytes;
    if (src.width != dst.width || src.height != dst.height) return Error::bufferSizeMismatch;
    for (int y = 0; y < src.height; ++y) colorControlsRow(src.row(y), dst.row(y), src.width, controls);
    return Error::none;
}

}  // namespace velorin::imaging
