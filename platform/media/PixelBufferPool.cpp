// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/PixelBufferPool.h"

namespace velorin::media {

// Recycles blocks of pixel memory that share one layout. Creation fills the free list up front; a
// request then takes a free block or allocates one, and the buffer's recycle callback puts it
// back. The list and the counters sit in a separately owned state behind a mutex, because buffers
// may outlive the pool.
std::shared_ptr<PixelBufferPool> PixelBufferPool::create(const Attributes& attributes, Status* status) {
    const auto layout = BufferLayout::make(attributes.width, attributes.height, attributes.format);
    if (!layout) {
        if (status) *status = Status::invalidPoolAttributes;
        return nullptr;
    }
    auto pool = std::make_shared<PixelBufferPool>(attributes, *layout);
    for (std::size_t i = 0; i < attributes.minimumBufferCount; ++i) {
        auto storage = PixelStorage::allocate(layout->totalSize, attributes.shareable);
        if (!storage) {
            if (status) *status = Status::poolAllocationFailed;
            return nullptr;
        }
        pool->shared_->free.push_back(std::move(storage));
        ++pool->shared_->allocations;
    }
    if (status) *status = Status::success;
    return pool;
}

PixelBufferPool::PixelBufferPool(const Attributes& attributes, const BufferLayout& layout)
    : attributes_(attributes), layout_(layout), shared_(std::make_shared<Shared>()) {}

PixelBufferRef PixelBufferPool::createPixelBuffer(std::size_t allocationThreshold, Status* status) {
    std::unique_ptr<PixelStorage> storage;
    {
        std::lock_guard lock(shared_->mutex);
        // The check and the increment below share one lock, so two threads cannot both take the
        // last place under the threshold.
        if (allocationThreshold > 0 && shared_->outstanding >= allocationThreshold) {
            if (status) *status = Status::wouldExceedAllocationThreshold;
            return nullptr;
        }
        if (!shared_->free.empty()) {
            // The block returned last is reused first, and it still holds its earlier pixels; only
            // fresh blocks are zero.
            storage = std::move(shared_->free.back());
            shared_->free.pop_back();
        }
        ++shared_->outstanding;
    }
    if (!storage) {
        // Allocation runs outside the mutex so that mapping pages does not hold up other threads.
        // The place was counted beforehand and is given back on failure.
        storage = PixelStorage::allocate(layout_.totalSize, attributes_.shareable);
        std::lock_guard lock(shared_->mutex);
        if (!storage) {
            --shared_->outstanding;
            if (status) *status = Status::poolAllocationFailed;
            return nullptr;
        }
        ++shared_->allocations;
    }
    // A weak reference keeps buffers from prolonging the pool's state. Once that is gone, the
    // returned block is freed as the callback ends.
    std::weak_ptr<Shared> weak = shared_;
    auto recycle = [weak](std::unique_ptr<PixelStorage> returned) {
        if (auto shared = weak.lock()) {
            std::lock_guard lock(shared->mutex);
            --shared->outstanding;
            shared->free.push_back(std::move(returned));
        }
    };
    if (status) *status = Status::success;
    return std::make_shared<PixelBuffer>(layout_, std::move(storage), std::move(recycle));
}

std::size_t PixelBufferPool::outstandingCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->outstanding;
}

std::size_t PixelBufferPool::freeCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->free.size();
}

std::size_t PixelBufferPool::allocationCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->allocations;
}

void PixelBufferPool::flush() {
    // Declared before the lock and so destroyed after it: the blocks are unmapped with the mutex
    // already released.
    std::vector<std::unique_ptr<PixelStorage>> dropped;
    std::lock_guard lock(shared_->mutex);
    dropped.swap(shared_->free);
}

}  // namespace velorin::media
