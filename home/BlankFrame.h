// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the outputs get for a tick that composed nothing (no camera, no
// background, no brand: a scene without a source, say): opaque black at the
// size of the last composed frame, and before any at the usual size, the one
// the composition starts with. Without it the camera's readers would keep
// showing the last picture they got, and a first reader of an empty scene
// would get no picture at all. The black frame is made once per size and
// shared; no one writes into a composed frame.
//
// Threads: the layer clock's; the lock only keeps other callers safe.

#include <mutex>

#include "platform/media/PixelBuffer.h"

namespace velorin {

class BlankFrame {
public:
    // The size of black before the first composed frame; none is made
    // before it is known.
    void setUsualSize(int width, int height);
    // The frame the outputs get for `composed`: itself when there is one,
    // else the black frame.
    media::PixelBufferRef frameFor(const media::PixelBufferRef& composed);

private:
    std::mutex mutex_;
    int width_ = 0;
    int height_ = 0;
    bool composedOnce_ = false;  // the size is the last composed frame's
    media::PixelBufferRef black_;
};

}  // namespace velorin
