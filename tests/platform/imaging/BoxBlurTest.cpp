// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/BoxBlur.h"

#include <gtest/gtest.h>

#include "platform/imaging/NoisePicture.h"

#include <algorithm>
#include <random>

using namespace velorin::imaging;

namespace {
// The n x n mean of every pixel with edges extended, straight from the definition.
OwnedBuffer referenceBlur(const Buffer& src, int n) {
    OwnedBuffer out = OwnedBuffer::allocate(src.width, src.height);
    const int r = n / 2;
    const uint32_t d = static_cast<uint32_t>(n * n);
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (int dy = -r; dy <= r; ++dy) {
                    for (int dx = -r; dx <= r; ++dx) {
                        const int sy = std::clamp(y + dy, 0, src.height - 1);
                        const int sx = std::clamp(x + dx, 0, src.width - 1);
                        sum += src.row(sy)[4 * sx + c];
                    }
                }
                out.view().row(y)[4 * x + c] = static_cast<uint8_t>((sum + d / 2) / d);
            }
        }
    }
    return out;
}

using test::noisePicture;
}  // namespace

TEST(BoxBlur, MatchesTheDirectMeanWithExtendedEdges) {
    struct Case {
        int width, height, n;
    } const cases[] = {{9, 7, 3}, {13, 11, 5}, {7, 5, 11}, {1, 1, 3}, {2, 9, 7}, {17, 3, 51}, {33, 21, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " n=" << c.n);
        const OwnedBuffer src = noisePicture(c.width, c.height, static_cast<unsigned>(c.width * 31 + c.n));
        OwnedBuffer dst = OwnedBuffer::allocate(c.width, c.height);
        ASSERT_EQ(boxBlur(src.view(), dst.view(), c.n), Error::none);
        const OwnedBuffer want = referenceBlur(src.view(), c.n);
        for (int y = 0; y < c.height; ++y)
            ASSERT_TRUE(std::equal(dst.view().row(y), dst.view().row(y) + 4 * c.width, want.view().row(y))) << y;
    }
}

TEST(BoxBlur, ExtremesStayExactAndBadArgumentsAreRefused) {
    OwnedBuffer white = OwnedBuffer::allocate(40, 30);
    std::fill(white.data(), white.data() + white.rowBytes() * 30, 255);
    OwnedBuffer dst = OwnedBuffer::allocate(40, 30);
    ASSERT_EQ(boxBlur(white.view(), dst.view(), 101), Error::none);
    EXPECT_TRUE(std::all_of(dst.view().row(0), dst.view().row(0) + 160, [](uint8_t v) { return v == 255; }));
    ASSERT_EQ(boxBlur(white.view(), dst.view(), 1), Error::none);  // a copy

    EXPECT_EQ(boxBlur(white.view(), dst.view(), 4), Error::invalidKernelSize);
    EXPECT_EQ(boxBlur(white.view(), dst.view(), 0), Error::invalidKernelSize);
    EXPECT_EQ(boxBlur(white.view(), dst.view(), kMaxBoxKernelSize + 2), Error::invalidKernelSize);
    OwnedBuffer small = OwnedBuffer::allocate(4, 4);
    EXPECT_EQ(boxBlur(white.view(), small.view(), 3), Error::bufferSizeMismatch);
    EXPECT_EQ(boxBlur(Buffer{}, small.view(), 3), Error::nullPointerArgument);
}
