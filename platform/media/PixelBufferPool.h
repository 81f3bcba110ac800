// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pool of same-sized pixel buffers. A buffer handed out returns its memory
// to the pool when its last reference goes, even after the pool itself is
// gone (then the memory is simply freed).

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/PixelBuffer.h"

namespace velorin::media {

class PixelBufferPool {
public:
    struct Attributes {
        int width = 0;
        int height = 0;
        PixelFormat format = PixelFormat::BGRA;
        std::size_t minimumBufferCount = 0;  // allocated up front
        bool shareable = false;              // memfd-backed buffers
    };

    static std::shared_ptr<PixelBufferPool> create(const Attributes& attributes, Status* status = nullptr);

    // A buffer from the pool. With `allocationThreshold` > 0 the pool refuses
    // (Status::wouldExceedAllocationThreshold) when that many of its buffers
    // are already out.
    PixelBufferRef createPixelBuffer(std::size_t allocationThreshold = 0, Status* status = nullptr);

    const Attributes& attributes() const { return attributes_; }
    const BufferLayout& layout() const { return layout_; }
    // Buffers handed out and not yet returned.
    std::size_t outstandingCount() const;
    // Free blocks kept for reuse.
    std::size_t freeCount() const;
    // Blocks of memory the pool has allocated over its life (up front and
    // whenever no free block was left): steady in a steady stream.
    std::size_t allocationCount() const;
    // Drops the free blocks.
    void flush();

    explicit PixelBufferPool(const Attributes& attributes, const BufferLayout& layout);

private:
    struct Shared {
        std::mutex mutex;
        std::vector<std::unique_ptr<PixelStorage>> free;
        std::size_t outstanding = 0;
        std::size_t allocations = 0;
    };
    Attributes attributes_;
    BufferLayout layout_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace velorin::media
