// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ColorFilter.h"

namespace velorin {
namespace {

// Turns a BGRA frame into a recoloured copy and leaves the input as it was. apply checks the
// format, takes an output buffer from a pool that fits the frame, and passes the rows one by one
// to applyRow, which needs no object state. The pool is the only state kept between frames and is
// replaced without a lock, so calls to apply on one instance must not overlap.
constexpr float kRedWeight = 0.2125f;
constexpr float kGreenWeight = 0.7154f;
constexpr float kBlueWeight = 0.0721f;
constexpr float kExposureGain = 1.41421356237309504880f;  // 2^0.5: +0.5 EV

inline uint8_t toByte(float value) {
    // The added 0.5 turns the truncating cast into rounding. Clamping comes before the cast
    // because converting an out-of-range float to uint8_t is undefined.
    float v = value * 255.0f + 0.5f;
    v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    return static_cast<uint8_t>(v);
}

}  // namespace

void ColorFilter::applyRow(const uint8_t* src, uint8_t* dst, int width, const ColorValues& values) {
    const float s = values.saturation != 0 ? values.saturation : 1.0f;
    const float b = values.brightness != 0 ? values.brightness : 0.0f;
    const float k = values.contrast != 0 ? values.contrast : 1.0f;
    const float inv = 1.0f / 255.0f;
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = src + 4 * x;
        uint8_t* q = dst + 4 * x;
        const float blue = p[0] * inv;
        const float green = p[1] * inv;
        const float red = p[2] * inv;
        // The weights add up to 1, so a grey pixel's l equals its own value and saturation leaves
        // it alone.
        const float l = kRedWeight * red + kGreenWeight * green + kBlueWeight * blue;
        const float grey = l * (1.0f - s);
        // With default controls only the gain acts: byte 128 becomes 181, and 180 already reaches
        // 255.
        q[0] = toByte((((grey + blue * s) + b - 0.5f) * k + 0.5f) * kExposureGain);
        q[1] = toByte((((grey + green * s) + b - 0.5f) * k + 0.5f) * kExposureGain);
        q[2] = toByte((((grey + red * s) + b - 0.5f) * k + 0.5f) * kExposureGain);
        q[3] = p[3];
    }
}

media::PixelBufferRef ColorFilter::apply(const media::PixelBufferRef& image, const ColorValues& values) {
    if (!image || image->format() != media::PixelFormat::BGRA) return nullptr;
    const int width = image->width();
    const int height = image->height();
    // A pool serves one frame size, so a change of either dimension needs a new one.
    if (!pool_ || pool_->attributes().width != width || pool_->attributes().height != height) {
        media::PixelBufferPool::Attributes attributes;
        attributes.width = width;
        attributes.height = height;
        attributes.format = media::PixelFormat::BGRA;
        pool_ = media::PixelBufferPool::create(attributes);
        if (!pool_) return nullptr;
    }
    auto output = pool_->createPixelBuffer();
    if (!output) return nullptr;
    media::PixelBufferLock in(image, media::PixelBuffer::readOnly);
    const uint8_t* src = image->baseAddress();
    uint8_t* dst = output->baseAddress();
    // Each buffer is stepped by its own stride, as their row padding may differ.
    const std::size_t srcStride = image->bytesPerRow();
    const std::size_t dstStride = output->bytesPerRow();
    for (int y = 0; y < height; ++y) applyRow(src + y * srcStride, dst + y * dstStride, width, values);
    return output;
}

}  // namespace velorin
