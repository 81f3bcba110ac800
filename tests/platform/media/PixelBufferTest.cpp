// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/PixelBuffer.h"
#include "platform/media/PixelBufferPool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

using namespace velorin::media;

namespace {
// Checks the memory behind pixel buffers: how rows are laid out, who owns the bytes, and how pools
// and shared mappings use them again. Buffers are made directly, wrapped around a caller's planes,
// taken from a pool or mapped from another buffer's descriptor. Addresses serve as evidence: an
// equal one shows memory wrapped or reused, a different one a second mapping. Several tests depend
// on the order in which buffers and pools are destroyed, which their scopes and resets set.
bool allZero(const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i]) return false;
    }
    return true;
}
}  // namespace

TEST(PixelBuffer, RowsAreRoundedTo64BytesAndZeroFilled) {
    struct Case {
        int width, height;
        PixelFormat format;
        std::size_t planes;
        std::size_t row0, row1;
    };
    // A row is the pixels' bytes rounded up to a multiple of 64: 17 BGRA pixels take 68 bytes, so
    // 128. Odd widths round up for chroma: 1921 gives 961 samples in I420, so 1024. Where there is
    // one plane, row1 is 0 and not compared.
    const Case cases[] = {
        {1, 1, PixelFormat::BGRA, 1, 64, 0},
        {17, 3, PixelFormat::BGRA, 1, 128, 0},
        {641, 2, PixelFormat::oneComponent8, 1, 704, 0},
        {33, 5, PixelFormat::NV12, 2, 64, 64},   // chroma row: 17 pairs of 2 bytes
        {1921, 1081, PixelFormat::I420, 3, 1984, 1024},
        {3, 1, PixelFormat::UYVY, 1, 64, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << fourCCText(uint32_t(c.format)));
        auto buffer = PixelBuffer::create(c.width, c.height, c.format);
        ASSERT_TRUE(buffer);
        ASSERT_EQ(buffer->planeCount(), c.planes);
        EXPECT_EQ(buffer->bytesPerRowOfPlane(0), c.row0);
        if (c.planes > 1) {
            EXPECT_EQ(buffer->bytesPerRowOfPlane(1), c.row1);
        }
        for (std::size_t p = 0; p < c.planes; ++p) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->baseAddressOfPlane(p)) % 64, 0u);
            EXPECT_EQ(buffer->bytesPerRowOfPlane(p) % 64, 0u);
            // Whole rows are checked, padding included: for the 1x1 BGRA buffer that is 64 bytes,
            // of which the pixel fills 4.
            EXPECT_TRUE(allZero(buffer->baseAddressOfPlane(p),
                                buffer->bytesPerRowOfPlane(p) * buffer->heightOfPlane(p)));
        }
    }
}

TEST(PixelBuffer, RefusesBadSizesAndFormats) {
    Status status = Status::success;
    EXPECT_FALSE(PixelBuffer::create(0, 10, PixelFormat::BGRA, &status));
    EXPECT_EQ(status, Status::invalidSize);
    EXPECT_FALSE(PixelBuffer::create(10, 10, PixelFormat::invalid, &status));
    EXPECT_EQ(status, Status::invalidPixelFormat);
}

TEST(PixelBuffer, WrapsExternalPlanesAndReleasesThem) {
    // Two rows of 8 pixels at 4 bytes make 64 bytes. The stride of 32 passed below is kept as
    // given, not rounded to 64 as in buffers that create() allocates.
    std::vector<uint8_t> pixels(4 * 8 * 2, 7);
    bool released = false;
    PixelBuffer::ExternalPlane plane{pixels.data(), 32};
    {
        auto buffer = PixelBuffer::createWithPlanes(8, 2, PixelFormat::BGRA, &plane, 1, [&] { released = true; });
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->baseAddress(), pixels.data());
        EXPECT_EQ(buffer->bytesPerRow(), 32u);
    }
    // The callback runs when the last reference goes at the end of the block; released is declared
    // outside it because the callback writes to it.
    EXPECT_TRUE(released);
}

TEST(PixelBufferPool, ReusesReturnedMemoryAndHonoursTheThreshold) {
    auto pool = PixelBufferPool::create({64, 32, PixelFormat::BGRA, 0, false});
    ASSERT_TRUE(pool);
    uint8_t* first = nullptr;
    {
        auto a = pool->createPixelBuffer();
        ASSERT_TRUE(a);
        first = a->baseAddress();
        EXPECT_EQ(pool->outstandingCount(), 1u);
    }
    EXPECT_EQ(pool->outstandingCount(), 0u);
    EXPECT_EQ(pool->freeCount(), 1u);
    auto again = pool->createPixelBuffer();
    EXPECT_EQ(again->baseAddress(), first);

    // The threshold limits buffers in use: again is still held, so this one makes two and the next
    // request is refused. Resetting second brings the count back to one, and the same request
    // succeeds.
    auto second = pool->createPixelBuffer(2);
    ASSERT_TRUE(second);
    Status status = Status::success;
    EXPECT_FALSE(pool->createPixelBuffer(2, &status));
    EXPECT_EQ(status, Status::wouldExceedAllocationThreshold);
    second.reset();
    EXPECT_TRUE(pool->createPixelBuffer(2, &status));
    EXPECT_EQ(status, Status::success);
}

TEST(PixelBufferPool, BuffersOutliveTheirPool) {
    // Declared outside the block so that the pool is destroyed first, while its buffer is still
    // held.
    PixelBufferRef kept;
    {
        auto pool = PixelBufferPool::create({16, 16, PixelFormat::BGRA, 2, false});
        kept = pool->createPixelBuffer();
    }
    ASSERT_TRUE(kept);
    kept->baseAddress()[0] = 1;
    kept.reset();  // must not touch the gone pool
}

TEST(PixelBuffer, SharedBufferIsReadableThroughASecondMapping) {
    auto buffer = PixelBuffer::create(37, 9, PixelFormat::BGRA, PixelBuffer::Options{true});
    ASSERT_TRUE(buffer);
    ASSERT_TRUE(buffer->isShareable());
    // Row 8 is the last of the 9, so the mapping has to reach the end of the picture. The byte
    // read back through the mirror, 10 into that row, lies in its third pixel.
    std::memset(buffer->baseAddress() + buffer->bytesPerRow() * 8, 0xab, 37 * 4);

    // What a receiving process does with the descriptor it got.
    auto mirror = PixelBuffer::mapShared(dup(buffer->fd()), buffer->layout());
    ASSERT_TRUE(mirror);
    EXPECT_NE(mirror->baseAddress(), buffer->baseAddress());
    EXPECT_EQ(mirror->baseAddress()[mirror->bytesPerRow() * 8 + 10], 0xab);
    mirror->baseAddress()[0] = 0x5a;
    EXPECT_EQ(buffer->baseAddress()[0], 0x5a);
}

TEST(PixelBuffer, MappingRefusesAnUnsealedOrShortDescriptor) {
    const auto layout = *BufferLayout::make(64, 64, PixelFormat::BGRA);
    int fd = memfd_create("plain", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Given the full size, so that the missing seal is the only difference from a descriptor that
    // fits the layout.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(layout.totalSize)), 0);
    EXPECT_FALSE(PixelBuffer::mapShared(fd, layout));  // no seal: could shrink under us

    auto small = PixelBuffer::create(8, 8, PixelFormat::BGRA, PixelBuffer::Options{true});
    // Here the size is at fault: 8x8 BGRA has 8 rows of 64 bytes, 512 in all, while the 64x64
    // layout needs 64 rows of 256, 16,384 bytes.
    EXPECT_FALSE(PixelBuffer::mapShared(dup(small->fd()), layout));
}

TEST(PixelBufferPool, SharedPoolHandsOutMemfdBuffers) {
    auto pool = PixelBufferPool::create({1920, 1080, PixelFormat::BGRA, 1, true});
    auto buffer = pool->createPixelBuffer();
    ASSERT_TRUE(buffer);
    EXPECT_GE(buffer->fd(), 0);
    // 1920 pixels of 4 bytes are 7680, already 120 times 64, so no padding is added.
    EXPECT_EQ(buffer->bytesPerRow(), 7680u);
}
