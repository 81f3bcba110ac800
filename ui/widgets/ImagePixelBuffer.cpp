// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/ImagePixelBuffer.h"

#include <libyuv/planar_functions.h>

#include <cstring>

namespace velorin::ui {

media::PixelBufferRef ImagePixelBuffer::convert(const QImage& image) {
    if (image.isNull()) return nullptr;
    // B, G, R, A in memory is read in place; any other format is converted first.
    QImage source = image;
    const QImage::Format format = source.format();
    if (format != QImage::Format_ARGB32 && format != QImage::Format_RGB32 &&
        format != QImage::Format_ARGB32_Premultiplied) {
        source = image.convertToFormat(QImage::Format_ARGB32);
    }
    const int width = source.width(), height = source.height();
    if (!pool_ || pool_->attributes().width != width || pool_->attributes().height != height) {
        pool_ = media::PixelBufferPool::create({.width = width, .height = height});
        if (!pool_) return nullptr;
    }
    auto buffer = pool_->createPixelBuffer();
    if (!buffer) return nullptr;
    media::PixelBufferLock lock(buffer);
    const auto stride = static_cast<int>(source.bytesPerLine());
    const auto bufferStride = static_cast<int>(buffer->bytesPerRow());
    if (source.format() == QImage::Format_ARGB32_Premultiplied) {
        // The frame road's buffers hold straight alpha.
        libyuv::ARGBUnattenuate(source.constBits(), stride, buffer->baseAddress(), bufferStride, width, height);
    } else {
        // RGB32 is 0xffRRGGBB: its fourth byte is already opaque alpha.
        libyuv::ARGBCopy(source.constBits(), stride, buffer->baseAddress(), bufferStride, width, height);
    }
    return buffer;
}

}  // namespace velorin::ui
