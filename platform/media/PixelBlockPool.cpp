// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/PixelBlockPool.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace velorin::media {

// Hands out pixel buffers over recycled memory blocks. A request is laid out, its size rounded up,
// and a free block of that size taken or a new one allocated; the buffer carries a callback that
// brings the block back. The free list and counters sit in a shared state under one mutex, which
// the callback reaches through a weak pointer, so buffers may outlive the pool.
PixelBlockPool::PixelBlockPool(std::size_t keptBytes) : shared_(std::make_shared<Shared>()) {
    shared_->keptBytes = keptBytes;
}

PixelBufferRef PixelBlockPool::createPixelBuffer(int width, int height, PixelFormat format, Status* status) {
    const auto layout = BufferLayout::make(width, height, format);
    if (!layout) {
        // No layout has two causes: a format without planes is unknown, otherwise the dimensions
        // are at fault.
        if (status) *status = planeCount(format) == 0 ? Status::invalidPixelFormat : Status::invalidSize;
        return nullptr;
    }
    // For example, 20,000 bytes become 32,768, two steps of 16,384.
    const std::size_t size = blockSize(layout->totalSize);
    std::unique_ptr<PixelStorage> block = takeFree(size);
    const bool made = !block;
    // Allocated without holding the lock, so other threads can go on using the pool.
    if (made) block = PixelStorage::allocate(size, false);
    if (!block) {
        if (status) *status = Status::poolAllocationFailed;
        return nullptr;
    }
    {
        // Counted only once a block is in hand, so a failed allocation changes no counter.
        std::lock_guard lock(shared_->mutex);
        ++shared_->outstanding;
        shared_->allocations += made ? 1 : 0;
    }
    // Back to the free blocks, the oldest of which go while they hold more
    // than the pool keeps (freed after the lock).
    auto recycle = [weak = std::weak_ptr<Shared>(shared_)](std::unique_ptr<PixelStorage> returned) {
        const auto shared = weak.lock();
        // With the pool gone, `returned` frees the block as it goes out of scope.
        if (!shared) return;
        // Declared before the lock, so it is destroyed after the unlock.
        std::vector<std::unique_ptr<PixelStorage>> dropped;  // no allocation while nothing is dropped
        std::lock_guard lock(shared->mutex);
        --shared->outstanding;
        shared->freeBytes += returned->size();
        shared->free.push_back(std::move(returned));
        // A block larger than keptBytes pushes out everything, itself last. The list cannot run
        // empty here, as freeBytes is then 0.
        while (shared->freeBytes > shared->keptBytes) {
            shared->freeBytes -= shared->free.front()->size();
            dropped.push_back(std::move(shared->free.front()));
            shared->free.pop_front();
        }
    };
    if (status) *status = Status::success;
    return std::make_shared<PixelBuffer>(*layout, std::move(block), std::move(recycle));
}

std::unique_ptr<PixelStorage> PixelBlockPool::takeFree(std::size_t size) {
    std::lock_guard lock(shared_->mutex);
    auto& free = shared_->free;
    // The one that came back last: the most likely still in the caches.
    const auto found = std::find_if(free.rbegin(), free.rend(), [&](const auto& b) { return b->size() == size; });
    if (found == free.rend()) return nullptr;
    auto block = std::move(*found);
    // base() of a reverse iterator points one element further on, so stepping once first gives the
    // found element itself.
    free.erase(std::next(found).base());
    shared_->freeBytes -= size;
    return block;
}

std::size_t PixelBlockPool::allocationCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->allocations;
}

std::size_t PixelBlockPool::outstandingCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->outstanding;
}

std::size_t PixelBlockPool::freeCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->free.size();
}

}  // namespace velorin::media
