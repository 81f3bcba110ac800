// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Blends the depth-sorted scene elements into one BGRA frame. The lowest
// element is the canvas (a pooled buffer of its region's size); every further
// element is scaled to its region (read in place when it already has that
// size) and blended, straight alpha, over the canvas part the region covers.
// A region that leaves the canvas drops the element for that frame with
// "ROI is out of bounds." on standard output.
//
// One ImageMerge serves one thread (the layer's tick): it keeps its pools and
// scaling scratch from frame to frame.

#include <memory>
#include <optional>
#include <vector>

#include "engine/composition/Rect.h"
#include "engine/composition/SceneElement.h"
#include "platform/imaging/Buffer.h"
#include "platform/media/PixelBufferPool.h"

namespace velorin {

class ImageMerge {
public:
    // The composed frame, or nothing (no elements, or the lowest has no
    // buffer, no region or an empty one).
    media::PixelBufferRef merge(const std::vector<SceneElement>& elements);
    // `foreground` over `background` scaled to the foreground's size.
    media::PixelBufferRef blend(const media::PixelBufferRef& foreground, const media::PixelBufferRef& background);

    // A view of `rect` in `base`, sharing its memory; nothing (with the
    // message) when the rectangle is empty or leaves the base.
    static std::optional<imaging::Buffer> subBuffer(const imaging::Buffer& base, const Rect& rect);

private:
    struct Scratch {
        std::shared_ptr<media::PixelBufferPool> pool;
        media::PixelBufferRef buffer;
    };
    // `buffer`'s picture at width x height: the buffer itself when it has that
    // size, else scaled into `scratch`.
    std::optional<imaging::Buffer> scaledView(const media::PixelBufferRef& buffer, int width, int height, Scratch& scratch);
    media::PixelBufferRef makeCanvas(int width, int height);

    std::shared_ptr<media::PixelBufferPool> canvasPool_;
    std::vector<Scratch> scratch_;
};

}  // namespace velorin
