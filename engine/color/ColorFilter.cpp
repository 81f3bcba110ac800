// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/color/ColorFilter.h"

#include "platform/imaging/ColorControls.h"

namespace velorin {

// Recolours a frame row by row. apply() takes its output from a pool kept between calls, then
// passes each row to applyRow(), which builds the controls afresh from the values. The pool is
// replaced without a lock, so calls to apply() on one instance must not overlap.
void ColorFilter::applyRow(const uint8_t* src, uint8_t* dst, int width, const ColorValues& values) {
    imaging::ColorControls controls;
    controls.saturation = values.saturation != 0 ? values.saturation : 1.0f;
    controls.brightness = values.brightness;
    controls.contrast = values.contrast != 0 ? values.contrast : 1.0f;
    controls.exposure = 0.5f;
    imaging::colorControlsRow(src, dst, width, controls);
}

media::PixelBufferRef ColorFilter::apply(const media::PixelBufferRef& image, const ColorValues& values) {
    if (!image || image->format() != media::PixelFormat::BGRA) return nullptr;
    const int width = image->width();
    const int height = image->height();
    // A change in either dimension replaces the pool, so 1280x720 followed by 720x1280 makes a new
    // one. If creation fails, pool_ stays null and the next frame tries again.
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
    // Each buffer steps by its own stride, since rows may be padded: 100 pixels fill 400 bytes,
    // but the next row may start later.
    const std::size_t srcStride = image->bytesPerRow();
    const std::size_t dstStride = output->bytesPerRow();
    for (int y = 0; y < height; ++y) applyRow(src + y * srcStride, dst + y * dstStride, width, values);
    return output;
}

}  // namespace velorin
