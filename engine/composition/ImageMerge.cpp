// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/composition/ImageMerge.h"

#include <libyuv/planar_functions.h>

#include "engine/composition/AlphaBlend.h"
#include "engine/composition/Placement.h"
#include "platform/imaging/Geometry.h"
#include "platform/log/Log.h"

namespace velorin {

namespace {

// Blue, green, red 0 and alpha 255, as a little-endian word.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

imaging::Buffer viewOf(const media::PixelBufferRef& buffer) { return imaging::Buffer::of(*buffer); }

bool scaled(const imaging::Buffer& source, const imaging::Buffer& destination) {
    return imaging::scale(source, destination) == imaging::Error::none;
}

// Callers store the result back over the pool they passed, so an unchanged size reuses one pool
// from frame to frame and a new size replaces it. They check for null before using it.
std::shared_ptr<media::PixelBufferPool> poolFor(std::shared_ptr<media::PixelBufferPool> pool, int width, int height) {
    if (pool && pool->attributes().width == width && pool->attributes().height == height) return pool;
    return media::PixelBufferPool::create({width, height, media::PixelFormat::BGRA});
}

}  // namespace

std::optional<imaging::Buffer> ImageMerge::subBuffer(const imaging::Buffer& base, const Rect& rect) {
    // The casts drop fractions, so the test below checks both forms of the far edge: x 10.6 and
    // width 20.6 become 10 and 20, which end at 30, while a maxX of 31.2 becomes 31 and is refused
    // on a base 30 wide.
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
    // Four bytes to a BGRA pixel; keeping the base's rowBytes makes each row step land in the
    // base's next row. The view owns nothing, so the base's memory must outlive it.
    return imaging::Buffer{base.row(y) + std::ptrdiff_t(x) * 4, width, height, base.rowBytes};
}

media::PixelBufferRef ImageMerge::makeCanvas(int width, int height) {
    canvasPool_ = poolFor(canvasPool_, width, height);
    return canvasPool_ ? canvasPool_->createPixelBuffer() : nullptr;
}

std::optional<imaging::Buffer> ImageMerge::scaledView(const imaging::Buffer& source, int width, int height,
                                                      Scratch& scratch) {
    if (source.empty() || width < 1 || height < 1) return std::nullopt;
    // The result may be the caller's own picture, so it is only to be read.
    if (source.width == width && source.height == height) return source;
    scratch.pool = poolFor(scratch.pool, width, height);
    if (!scratch.pool) return std::nullopt;
    // The buffer is kept and overwritten by the next scaling into this scratch, which ends the use
    // of any view returned before.
    if (!scratch.buffer || scratch.buffer->width() != width || scratch.buffer->height() != height)
        scratch.buffer = scratch.pool->createPixelBuffer();
    if (!scratch.buffer) return std::nullopt;
    const imaging::Buffer out = viewOf(scratch.buffer);
    if (!scaled(source, out)) return std::nullopt;
    return out;
}

std::optional<ImageMerge::Drawn> ImageMerge::placed(const SceneElement& element, const imaging::Buffer& canvas) {
    const auto buffer = element.buffer();
    const auto roi = element.roi();
    if (!buffer || !roi || buffer->format() != media::PixelFormat::BGRA) return std::nullopt;
    const auto region = subBuffer(canvas, *roi);
    if (!region) return std::nullopt;
    const imaging::Buffer picture = viewOf(buffer);
    if (picture.empty()) return std::nullopt;
    // The destination is relative to the region, not the canvas, so it is cut out of the region's
    // view below.
    const Placement place = Placement::of(element.type(), picture.width, picture.height, region->width, region->height);
    const auto part = [](const imaging::Buffer& whole, const Rect& r) {
        return whole.region(int(r.x), int(r.y), int(r.width), int(r.height), 4);
    };
    Drawn drawn{part(picture, place.source), part(*region, place.destination)};
    if (drawn.source.empty() || drawn.destination.empty()) return std::nullopt;
    return drawn;
}

media::PixelBufferRef ImageMerge::merge(const std::vector<SceneElement>& elements, int width, int height) {
    if (elements.empty() || width < 1 || height < 1) return nullptr;
    const auto& first = elements.front();
    // A lowest element without a usable picture or region gives up the whole frame; later ones are
    // merely skipped.
    if (!first.buffer() || !first.roi() || first.buffer()->format() != media::PixelFormat::BGRA) return nullptr;
    auto canvas = makeCanvas(width, height);
    if (!canvas) return nullptr;
    const imaging::Buffer canvasView = viewOf(canvas);

    // One slot per position, never shrunk, so elements of different sizes do not replace each
    // other's pool and buffer in every frame.
    if (scratch_.size() < elements.size()) scratch_.resize(elements.size());
    auto lowest = placed(first, canvasView);
    std::size_t next = 0;
    // The same first byte and the full size together mean that the part is the entire canvas.
    if (lowest && lowest->destination.data == canvasView.data && lowest->destination.width == width &&
        lowest->destination.height == height) {
        // The lowest covers everything: it is put straight over the opaque
        // ground, scaled in first when it has another size. The outputs drop
        // alpha, so nothing it keeps under a transparent pixel may stay.
        const imaging::Buffer& source = lowest->source;
        if (source.width == width && source.height == height) {
            overOpaqueBlack(source, canvasView);
        } else if (scaled(source, canvasView)) {
            overOpaqueBlack(canvasView, canvasView);
        } else {
            // The canvas has no ground yet at this point, so a failed scaling cannot simply skip
            // the element as the loop does.
            return nullptr;
        }
        next = 1;
    } else {
        // A pooled canvas may still hold an earlier frame, and blending reads what lies below.
        libyuv::ARGBRect(canvasView.data, static_cast<int>(canvasView.rowBytes), 0, 0, width, height, kOpaqueBlack);
    }

    // Later elements paint over earlier ones, so the caller passes them sorted from lowest to
    // highest.
    for (std::size_t i = next; i < elements.size(); ++i) {
        const auto drawn = i == 0 ? lowest : placed(elements[i], canvasView);
        if (!drawn) continue;
        const auto& destination = drawn->destination;
        const auto picture = scaledView(drawn->source, destination.width, destination.height, scratch_[i]);
        if (!picture) continue;
        // Blending in place keeps the canvas opaque: alpha 255 over 255 sums to 65025 + 128 =
        // 65153, adding 65153 >> 8 = 254 gives 65407, and its high byte is 255.
        alphaBlend(*picture, destination, destination);
    }
    return canvas;
}

media::PixelBufferRef ImageMerge::blend(const media::PixelBufferRef& foreground,
                                        const media::PixelBufferRef& background) {
    if (!foreground || !background || foreground->format() != media::PixelFormat::BGRA ||
        background->format() != media::PixelFormat::BGRA)
        return nullptr;
    const int width = foreground->width();
    const int height = foreground->height();
    if (scratch_.empty()) scratch_.resize(1);
    // The whole background is scaled without a Placement, so its shape is not kept. Slot 0 and the
    // canvas pool are shared with merge.
    const auto bottom = scaledView(viewOf(background), width, height, scratch_[0]);
    if (!bottom) return nullptr;
    auto out = makeCanvas(width, height);
    if (!out) return nullptr;
    // No black fill is needed, since each output pixel is written from the two inputs alone. Alpha
    // can stay below 255 where both are transparent.
    alphaBlend(viewOf(foreground), *bottom, viewOf(out));
    return out;
}

}  // namespace velorin
