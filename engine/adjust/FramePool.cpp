// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/FramePool.h"

namespace velorin {

// Keeps a single pool, so callers alternating between two sizes would build a new one at every
// call.
std::shared_ptr<media::PixelBufferPool> FramePool::poolFor(int width, int height, media::PixelFormat format) {
    std::lock_guard lock(mutex_);
    if (pool_) {
        const auto& a = pool_->attributes();
        if (a.width == width && a.height == height && a.format == format) return pool_;
    }
    // Counted before the pool is replaced, so the total never drops: 3 buffers at one size, then 2
    // at the next, read as 5.
    if (pool_) retiredAllocations_ += pool_->allocationCount();
    media::PixelBufferPool::Attributes attributes;
    attributes.width = width;
    attributes.height = height;
    attributes.format = format;
    pool_ = media::PixelBufferPool::create(attributes);
    return pool_;
}

media::PixelBufferRef FramePool::take(int width, int height, media::PixelFormat format) {
    // The mutex is free again here; the shared pointer keeps the pool alive if another thread
    // replaces it meanwhile.
    auto pool = poolFor(width, height, format);
    return pool ? pool->createPixelBuffer() : nullptr;
}

std::size_t FramePool::allocationCount() const {
    std::lock_guard lock(mutex_);
    return retiredAllocations_ + (pool_ ? pool_->allocationCount() : 0);
}

}  // namespace velorin
