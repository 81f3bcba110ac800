// SPDX-License-Identifier: GPL-3.0-or-later
// The one-pass copy with a plane written into one channel, byte for byte
// against the two plain steps.

#include "platform/imaging/Copy.h"

#include <gtest/gtest.h>

#include <cstring>

#include "NoisePicture.h"

namespace velorin::imaging {
namespace {

// One size serves the source, the plane and both outputs. The channel is a byte index within a
// four-byte pixel, so it runs from 0 to 3.
struct CopyCase {
    int width, height, channel;
};

// googletest finds this through the argument's namespace and names a failing case as
// 1920x1080_channel3 instead of dumping its raw bytes.
void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.width << "x" << c.height << "_channel" << c.channel; }

class CopyWithPlane : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyWithPlane, MatchesCopyThenPlaneToChannel) {
    const auto c = GetParam();
    const OwnedBuffer src = test::noisePicture(c.width, c.height, 1);
    // A plane with rows wider than its pixels.
    OwnedBuffer planeSource = test::noisePicture(c.width, c.height, 2);
    // A one-byte view into the four-byte picture: at width 37 it uses 37 bytes of rows at least
    // 148 long, so a copy that stepped by width instead of rowBytes would pick up other samples
    // and fail the comparison.
    const Buffer plane{planeSource.data(), c.width, c.height, planeSource.rowBytes()};
    OwnedBuffer expected = OwnedBuffer::allocate(c.width, c.height);
    OwnedBuffer actual = OwnedBuffer::allocate(c.width, c.height);
    ASSERT_EQ(copyPixels(src.view(), expected.view()), Error::none);
    // The plane goes in after the whole pixels; the other way round the pixel copy would overwrite
    // the channel.
    ASSERT_EQ(copyPlaneToChannel(plane, expected.view(), c.channel), Error::none);
    ASSERT_EQ(copyPixelsWithPlaneInChannel(src.view(), plane, actual.view(), c.channel), Error::none);
    for (int y = 0; y < c.height; ++y)
        ASSERT_EQ(std::memcmp(actual.view().row(y), expected.view().row(y), 4 * std::size_t(c.width)), 0) << y;
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopyWithPlane,
                         ::testing::Values(CopyCase{1920, 1080, 3}, CopyCase{37, 5, 3}, CopyCase{1, 1, 3},
                                           CopyCase{33, 7, 0}, CopyCase{16, 3, 2}));

TEST(CopyWithPlane, RefusesMismatchedBuffersAndChannels) {
    const OwnedBuffer src = test::noisePicture(8, 4, 1);
    const OwnedBuffer plane = OwnedBuffer::allocate(8, 4, 1);
    const OwnedBuffer smallPlane = OwnedBuffer::allocate(8, 3, 1);
    OwnedBuffer dst = OwnedBuffer::allocate(8, 4);
    // Each call breaks one rule: a plane of 3 rows against 4, a channel one past the last, an
    // empty view as the plane.
    EXPECT_EQ(copyPixelsWithPlaneInChannel(src.view(), smallPlane.view(), dst.view(), 3), Error::bufferSizeMismatch);
    EXPECT_EQ(copyPixelsWithPlaneInChannel(src.view(), plane.view(), dst.view(), 4), Error::invalidParameter);
    EXPECT_EQ(copyPixelsWithPlaneInChannel(src.view(), Buffer{}, dst.view(), 3), Error::nullPointerArgument);
}

}  // namespace
}  // namespace velorin::imaging
