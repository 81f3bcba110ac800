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
    explicit FrameStep(Take take) : take_(std::move(take)) {}
    void mergeOutputWithBuffer(const media::PixelBufferRef& frame) override {
        if (frame && take_) take_(frame);
    }

private:
    const Take take_;
};

}  // namespace velorin
