// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A composed-frame output that hands each frame to a function: the place in
// the frame road of a component whose frame handler has a name of its own.

#include <functional>
#include <utility>

#include "engine/composition/MergeDelegate.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

class FrameStep final : public MergeDelegate {
public:
    using Take = std::function<void(const media::PixelBufferRef&)>;
    // Whether a tick that composed nothing reaches the function too.
    enum class Absent { skipped, taken };
    explicit FrameStep(Take take, Absent absent = Absent::skipped) : take_(std::move(take)), absent_(absent) {}
    void mergeOutputWithBuffer(const media::PixelBufferRef& frame) override {
        if ((frame || absent_ == Absent::taken) && take_) take_(frame);
    }

private:
    const Take take_;
    const Absent absent_;
};

}  // namespace velorin
