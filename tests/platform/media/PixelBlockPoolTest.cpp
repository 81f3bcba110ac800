// SPDX-License-Identifier: GPL-3.0-or-later
// Buffers of changing sizes over reused blocks: which block a buffer gets,
// when a new one is made, and what happens to blocks that come back.
#include "platform/media/PixelBlockPool.h"

#include <gtest/gtest.h>

using namespace velorin::media;

namespace {

TEST(PixelBlockPool, ABufferTakesAFreeBlockOfItsRoundedSizeOrANewOne) {
    PixelBlockPool pool;
    auto wide = pool.createPixelBuffer(400, 100);   // 160,000 bytes: a 160 KiB block
    auto small = pool.createPixelBuffer(100, 100);  // 44,800 bytes: 48 KiB
    ASSERT_TRUE(wide && small);
    EXPECT_EQ(pool.allocationCount(), 2u);
    EXPECT_EQ(pool.outstandingCount(), 2u);
    uint8_t* const wideBlock = wide->baseAddress();
    uint8_t* const smallBlock = small->baseAddress();
    wide.reset();
    small.reset();
    EXPECT_EQ(pool.freeCount(), 2u);
    EXPECT_EQ(pool.outstandingCount(), 0u);

    // Sizes that round alike share a block; any other size makes its own.
    struct Case {
        int width, height;
        uint8_t* block;  // none: a new one
    } const cases[] = {{98, 101, smallBlock}, {100, 100, smallBlock}, {399, 100, wideBlock},
                       {400, 100, wideBlock}, {120, 100, nullptr},    {60, 60, nullptr}};
    std::size_t made = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        auto buffer = pool.createPixelBuffer(c.width, c.height);
        ASSERT_TRUE(buffer);
        if (c.block) {
            EXPECT_EQ(buffer->baseAddress(), c.block);
        } else {
            EXPECT_NE(buffer->baseAddress(), smallBlock);
            EXPECT_NE(buffer->baseAddress(), wideBlock);
            ++made;
        }
        EXPECT_EQ(pool.allocationCount(), made);
        EXPECT_EQ(buffer->width(), c.width);
        EXPECT_EQ(buffer->height(), c.height);
        EXPECT_EQ(buffer->bytesPerRow() % 64, 0u);
    }
    // Two at once of one size: the second makes a block, though a larger one is free.
    auto a = pool.createPixelBuffer(100, 100), b = pool.createPixelBuffer(100, 100);
    EXPECT_EQ(a->baseAddress(), smallBlock);
    EXPECT_EQ(pool.allocationCount(), made + 1);
    a.reset();
    b.reset();
    // From here on, two of that size at a time make no block.
    for (int i = 0; i < 10; ++i) {
        auto c = pool.createPixelBuffer(99, 100), d = pool.createPixelBuffer(100, 99);
        ASSERT_TRUE(c && d);
    }
    EXPECT_EQ(pool.allocationCount(), made + 1);
    EXPECT_EQ(PixelBlockPool::blockSize(44'800), 48u * 1024u);
}

TEST(PixelBlockPool, BlocksBeyondTheKeptBytesAndAfterThePoolAreFreed) {
    auto pool = std::make_unique<PixelBlockPool>(100 * 1024);
    auto first = pool->createPixelBuffer(160, 106);  // 67,840 bytes: an 80 KiB block
    auto second = pool->createPixelBuffer(160, 106);
    uint8_t* const secondBlock = second->baseAddress();
    first.reset();
    second.reset();  // 160 KiB would be over the 100 kept: the first one back goes
    EXPECT_EQ(pool->freeCount(), 1u);
    auto held = pool->createPixelBuffer(160, 106);
    EXPECT_EQ(held->baseAddress(), secondBlock);

    held->baseAddress()[0] = 7;
    pool.reset();
    // The buffer outlives its pool, and its block goes with it.
    EXPECT_EQ(held->baseAddress()[0], 7);
    held.reset();

    PixelBlockPool other;
    Status status = Status::success;
    EXPECT_FALSE(other.createPixelBuffer(0, 10, PixelFormat::BGRA, &status));
    EXPECT_EQ(status, Status::invalidSize);
    EXPECT_FALSE(other.createPixelBuffer(10, 10, PixelFormat::invalid, &status));
    EXPECT_EQ(status, Status::invalidPixelFormat);
    EXPECT_EQ(other.allocationCount(), 0u);
}

}  // namespace
