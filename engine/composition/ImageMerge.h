// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Blends the depth-sorted scene elements into one BGRA frame of the merge
// size (a pooled canvas). Each element's picture is scaled to its place in
// its region, its shape kept (Placement), read in place when it already has
// that size, and blended, straight alpha, over the canvas part it covers.
// The canvas is opaque black, as the preview's backdrop is, and every
// element is blended over it; when the lowest covers the whole canvas it is
// put over the black in the same pass that brings it in. So the composed
// frame is opaque everywhere, and what a picture keeps under its
// transparent pixels never reaches an output (they all drop alpha). A region
// that leaves the canvas drops the element for that frame with "ROI is out
// of bounds." on standard output.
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
    // The composed frame of width x height, or nothing (no elements, or the
    // lowest has no buffer or no region).
    media::PixelBufferRef merge(const std::vector<SceneElement>& elements, int width, int height);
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
    // What of an element's picture is drawn (source) and where in the canvas
    // (destination); nothing, with the message, when its region leaves the canvas.
    struct Drawn {
        imaging::Buffer source;
        imaging::Buffer destination;
    };
    static std::optional<Drawn> placed(const SceneElement& element, const imaging::Buffer& canvas);
    // `source` at width x height: the view itself when it has that size, else
    // scaled into `scratch`.
    std::optional<imaging::Buffer> scaledView(const imaging::Buffer& source, int width, int height, Scratch& scratch);
    media::PixelBufferRef makeCanvas(int width, int height);

    std::shared_ptr<media::PixelBufferPool> canvasPool_;
    std::vector<Scratch> scratch_;
};

}  // namespace velorin
