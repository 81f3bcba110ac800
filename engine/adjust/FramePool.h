// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reusable pixel buffers for one stream of frames whose size rarely changes:
// a pool of the current size, made anew when the size or format changes.
// Safe to use from several threads.

#include <memory>
#include <mutex>

#include "platform/media/PixelBufferPool.h"

namespace velorin {

class FramePool {
public:
    // The pool for buffers of this size and format; nothing when none can be made.
    std::shared_ptr<media::PixelBufferPool> poolFor(int width, int height, media::PixelFormat format);
    // A buffer from that pool (its contents are whatever it held last); nothing on failure.
    media::PixelBufferRef take(int width, int height, media::PixelFormat format = media::PixelFormat::BGRA);
    // Buffers allocated over the life of this pool, across its size changes.
    std::size_t allocationCount() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<media::PixelBufferPool> pool_;
    std::size_t retiredAllocations_ = 0;  // of the pools replaced by a size change
};

}  // namespace velorin
