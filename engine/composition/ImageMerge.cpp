// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/composition/ImageMerge.h"

#include <libyuv/planar_functions.h>

#include "engine/composition/AlphaBlend.h"
#include "platform/imaging/Geometry.h"
#include "platform/log/Log.h"

namespace velorin {

namespace {

imaging::Buffer viewOf(const media::PixelBufferRef& buffer) { return imaging::Buffer::of(*buffer); }

bool scaled(const imaging::Buffer& source, const imaging::Buffer& destination) {
    return imaging::scale(source, destination) == imaging::Error::none;
}

std::shared_ptr<media::PixelBufferPool> poolFor(std::shared_ptr<media::PixelBufferPool> pool, int width, int height) {
    if (pool && pool->attributes().width == width && pool->attributes().height == height) return pool;
    return media::PixelBufferPool::create({width, height, media::PixelFormat::BGRA});
}

}  // namespace

std::optional<imaging::Buffer> ImageMerge::subBuffer(const imaging::Buffer& base, const Rect& rect) {
    const int x = static_cast<int>(rect.minX());
    const int y = static_cast<int>(rect.minY());
    const int width = static_cast<int>(rect.width);
    const int height = static_cast<int>(rect.height);
    // The empty and inverted cases matter too: a region mapped past the far
    // edge has a negative size and would otherwise pass the edge test.
    if (static_cast<int>(rect.maxX()) > base.width || static_cast<int>(rect.maxY()) > base.height || x < 0 || y < 0 ||
        width < 1 || height < 1 || x + width > base.width || y + height > base.height) {
        log::console("ROI is out of bounds.");
        return std::nullopt;
    }
    return imaging::Buffer{base.row(y) + std::ptrdiff_t(x) * 4, width, height, base.rowBytes};
}

media::PixelBufferRef ImageMerge::makeCanvas(int width, int height) {
    canvasPool_ = poolFor(canvasPool_, width, height);
    return canvasPool_ ? canvasPool_->createPixelBuffer() : nullptr;
}

std::optional<imaging::Buffer> ImageMerge::scaledView(const media::PixelBufferRef& buffer, int width, int height,
                                               Scratch& scratch) {
    if (!buffer || buffer->format() != media::PixelFormat::BGRA || width < 1 || height < 1) return std::nullopt;
    if (buffer->width() == width && buffer->height() == height) return viewOf(buffer);
    scratch.pool = poolFor(scratch.pool, width, height);
    if (!scratch.pool) return std::nullopt;
    if (!scratch.buffer || scratch.buffer->width() != width || scratch.buffer->height() != height)
        scratch.buffer = scratch.pool->createPixelBuffer();
    if (!scratch.buffer) return std::nullopt;
    const imaging::Buffer out = viewOf(scratch.buffer);
    if (!scaled(viewOf(buffer), out)) return std::nullopt;
    return out;
}

media::PixelBufferRef ImageMerge::merge(const std::vector<SceneElement>& elements) {
    if (elements.empty()) return nullptr;
    const auto& first = elements.front();
    const auto firstBuffer = first.buffer();
    const auto firstRoi = first.roi();
    if (!firstBuffer || !firstRoi || firstBuffer->format() != media::PixelFormat::BGRA) return nullptr;
    const int width = static_cast<int>(firstRoi->width);
    const int height = static_cast<int>(firstRoi->height);
    if (width < 1 || height < 1) return nullptr;
    auto canvas = makeCanvas(width, height);
    if (!canvas) return nullptr;
    const imaging::Buffer canvasView = viewOf(canvas);
    if (firstBuffer->width() == width && firstBuffer->height() == height) {
        const imaging::Buffer source = viewOf(firstBuffer);
        libyuv::ARGBCopy(source.data, static_cast<int>(source.rowBytes), canvasView.data,
                         static_cast<int>(canvasView.rowBytes), width, height);
    } else if (!scaled(viewOf(firstBuffer), canvasView)) {
        return nullptr;
    }

    if (scratch_.size() < elements.size()) scratch_.resize(elements.size());
    for (std::size_t i = 1; i < elements.size(); ++i) {
        const auto buffer = elements[i].buffer();
        const auto roi = elements[i].roi();
        if (!buffer || !roi) continue;
        const auto sub = subBuffer(canvasView, *roi);
        if (!sub) continue;
        const auto picture = scaledView(buffer, sub->width, sub->height, scratch_[i]);
        if (!picture) continue;
        alphaBlend(*picture, *sub, *sub);
    }
    return canvas;
}

media::PixelBufferRef ImageMerge::blend(const media::PixelBufferRef& foreground,
                                        const media::PixelBufferRef& background) {
    if (!foreground || !background || foreground->format() != media::PixelFormat::BGRA) return nullptr;
    const int width = foreground->width();
    const int height = foreground->height();
    if (scratch_.empty()) scratch_.resize(1);
    const auto bottom = scaledView(background, width, height, scratch_[0]);
    if (!bottom) return nullptr;
    auto out = makeCanvas(width, height);
    if (!out) return nullptr;
    alphaBlend(viewOf(foreground), *bottom, viewOf(out));
    return out;
}

}  // namespace velorin
