// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Eight frames taken in turn. At 1080p BGRA they hold 66 MiB, twice the
// last-level cache, so each frame comes from memory when its turn comes, as a
// camera's next frame does; a stage measured over the ring pays for memory
// as the copy through memory (BM_MemcpyFromMemory1080p) does.

#include <array>
#include <cstddef>
#include <functional>

#include "platform/media/PixelBuffer.h"

namespace velorin::bench {

class FrameRing {
public:
    static constexpr std::size_t kFrames = 8;

    explicit FrameRing(const std::function<media::PixelBufferRef(std::size_t)>& make) {
        for (std::size_t i = 0; i < kFrames; ++i) frames_[i] = make(i);
    }

    // The next frame in turn.
    const media::PixelBufferRef& next() {
        const media::PixelBufferRef& frame = frames_[turn_];
        turn_ = (turn_ + 1) % kFrames;
        return frame;
    }
    const media::PixelBufferRef& operator[](std::size_t i) const { return frames_[i]; }

private:
    std::array<media::PixelBufferRef, kFrames> frames_;
    std::size_t turn_ = 0;
};

}  // namespace velorin::bench
