// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pixel buffers of any size over reused blocks of memory, for pictures whose
// sizes differ from one to the next (thumbnails of windows of every shape).
// A block's size is the buffer's rounded up to kBlockStep, so pictures of
// nearly the same size share blocks; a buffer takes a free block of exactly
// its rounded size, and a new one only when there is none. So a stream of
// pictures of a few sizes makes, of each size, no more blocks than pictures
// of that size are in use at once, whenever they come back. A buffer returns
// its block when its last reference goes, even after the pool itself is gone
// (then the block is simply freed); while the free blocks hold more than
// `keptBytes`, those that came back first are freed. Safe to use from any
// thread. A reused block holds the pixels it held last.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/media/PixelBuffer.h"

namespace velorin::media {

class PixelBlockPool {
public:
    static constexpr std::size_t kBlockStep = 16 * 1024;

    explicit PixelBlockPool(std::size_t keptBytes = std::size_t(8) << 20);

    // Nothing for a bad size or format, or when memory runs out.
    PixelBufferRef createPixelBuffer(int width, int height, PixelFormat format = PixelFormat::BGRA,
                                     Status* status = nullptr);

    // Blocks made over the pool's life: steady once the sizes asked for repeat.
    std::size_t allocationCount() const;
    // Buffers handed out and not yet gone.
    std::size_t outstandingCount() const;
    // Free blocks kept for reuse.
    std::size_t freeCount() const;
    // The size of the blocks that hold a buffer of `bytes`.
    static std::size_t blockSize(std::size_t bytes) { return alignUp(bytes, kBlockStep); }

private:
    // A free block of `size` bytes, taken from the free ones; none when there is none.
    std::unique_ptr<PixelStorage> takeFree(std::size_t size);

    struct Shared {
        std::mutex mutex;
        std::deque<std::unique_ptr<PixelStorage>> free;  // in the order they came back
        std::size_t freeBytes = 0;
        std::size_t keptBytes = 0;
        std::size_t outstanding = 0;
        std::size_t allocations = 0;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace velorin::media
