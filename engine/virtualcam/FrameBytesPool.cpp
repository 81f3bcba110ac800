// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/virtualcam/FrameBytesPool.h"

namespace velorin {

// Serves a request from the free list when it can and allocates otherwise. The returned pointer's
// deleter is what refills that list, so callers never hand a block back themselves.
std::shared_ptr<FrameBytesPool::Block> FrameBytesPool::take(std::size_t size) {
    std::unique_ptr<Block> block;
    std::vector<std::unique_ptr<Block>> dropped;  // freed after the lock
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->size != size) {
            dropped.swap(shared_->free);
            shared_->size = size;
        }
        if (!shared_->free.empty()) {
            block = std::move(shared_->free.back());
            shared_->free.pop_back();
        } else {
            ++shared_->allocations;
        }
    }
    if (!block) block = std::make_unique<Block>(size);
    // The deleter holds the shared state weakly, so a block may outlive the pool; lock() then
    // gives null and the block is simply freed.
    std::weak_ptr<Shared> weak = shared_;
    return std::shared_ptr<Block>(block.release(), [weak](Block* returned) {
        std::unique_ptr<Block> owned(returned);  // freed after the lock unless kept
        if (auto shared = weak.lock()) {
            std::lock_guard lock(shared->mutex);
            // The wanted size may have changed meanwhile: a block taken at 100 bytes and returned
            // after a take(200) is freed, not kept.
            if (owned->size() == shared->size) shared->free.push_back(std::move(owned));
        }
    });
}

std::size_t FrameBytesPool::allocationCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->allocations;
}

}  // namespace velorin
