// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the outputs get for a tick that composed nothing (no camera, no
// background, no brand: a scene without a source, say) once a picture went
// out before: opaque black at the size of the last composed frame. Without
// it the camera's readers would keep showing the last picture they got.
// The black frame is made once per size and shared; no one writes into a
// composed frame.
//
// Threads: the layer clock's; the lock only keeps other callers safe.

#include <mutex>

#include "platform/media/PixelBuffer.h"

namespace velorin {

class BlankFrame {
public:
    // The frame the outputs get for `composed`: itself when there is one,
    // else the black frame (none before the first picture).
    media::PixelBufferRef frameFor(const media::PixelBufferRef& composed);

private:
    std::mutex mutex_;
    int width_ = 0;
    int height_ = 0;
    media::PixelBufferRef black_;
};

}  // namespace velorin
