// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reusable blocks of bytes of one size, for the raw frames sent to plug-in
// clients: a block goes back to the pool when the last message holding it is
// gone, so a steady stream allocates no frame memory. A request of another
// size drops the blocks kept for the old one. Safe to use from several threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velorin {

class FrameBytesPool {
public:
    using Block = std::vector<uint8_t>;

    // A block of `size` bytes; its contents are whatever it held last.
    std::shared_ptr<Block> take(std::size_t size);
    // Blocks allocated over the life of the pool.
    std::size_t allocationCount() const;

private:
    struct Shared {
        std::mutex mutex;
        std::size_t size = 0;
        std::vector<std::unique_ptr<Block>> free;
        std::size_t allocations = 0;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace velorin
