// SPDX-License-Identifier: GPL-3.0-or-later
// The matte enlargement written into one channel, row band by row band,
// byte for byte against libyuv's bilinear plane scale and a plain copy.

#include "platform/imaging/PlaneUpscale.h"

#include <gtest/gtest.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cstring>

#include "NoisePicture.h"
#include "platform/imaging/Copy.h"

namespace velorin::imaging {
namespace {

// A one-byte plane of random bytes whose rows are wider than its pixels.
struct Plane {
    OwnedBuffer storage;
    // Points into storage's memory, so it is valid only as long as storage lives.
    Buffer view;
};
Plane noisePlane(int width, int height, unsigned seed) {
    Plane p{test::noisePicture(width, height, seed), {}};
    // Reads the four-byte picture as one-byte samples: only the first width bytes of each row
    // count, and rowBytes leads past the rest to the next row.
    p.view = Buffer{p.storage.data(), width, height, p.storage.rowBytes()};
    return p;
}

// The plane's size, the picture's size, the channel to write and the number of rows in each band;
// the last band may be shorter.
struct UpscaleCase {
    int planeWidth, planeHeight, width, height, channel, bandRows;
};

void PrintTo(const UpscaleCase& c, std::ostream* out) {
    *out << c.planeWidth << "x" << c.planeHeight << "_to_" << c.width << "x" << c.height << "_channel" << c.channel
         << "_bands" << c.bandRows;
}

class PlaneUpscale : public ::testing::TestWithParam<UpscaleCase> {};

// What the cut-out did before: libyuv's scale into a stored plane, then the
// copy with that plane in the channel.
TEST_P(PlaneUpscale, BandsMatchLibyuvScaleThenCopy) {
    const auto c = GetParam();
    // The banded copy refuses sizes this function rejects, so a case added below has to pass it
    // first.
    ASSERT_TRUE(planeUpscaleApplies(c.planeWidth, c.planeHeight, c.width, c.height));
    const OwnedBuffer src = test::noisePicture(c.width, c.height, 1);
    const Plane plane = noisePlane(c.planeWidth, c.planeHeight, 2);
    OwnedBuffer scaled = OwnedBuffer::allocate(c.width, c.height, 1);
    libyuv::ScalePlane(plane.view.data, static_cast<int>(plane.view.rowBytes), c.planeWidth, c.planeHeight,
                       scaled.data(), static_cast<int>(scaled.rowBytes()), c.width, c.height, libyuv::kFilterBilinear);
    OwnedBuffer expected = OwnedBuffer::allocate(c.width, c.height);
    ASSERT_EQ(copyPixelsWithPlaneInChannel(src.view(), scaled.view(), expected.view(), c.channel), Error::none);

    // The loop below starts at the last multiple of bandRows under the height. For 17 rows in
    // bands of 4 that is 16 / 4 * 4 = 16, so the first band is row 16 alone, cut off by the min,
    // followed by those from 12, 8, 4 and 0.
    OwnedBuffer actual = OwnedBuffer::allocate(c.width, c.height);
    // Last band first: each band stands on its own.
    for (int first = (c.height - 1) / c.bandRows * c.bandRows; first >= 0; first -= c.bandRows)
        ASSERT_EQ(copyPixelsWithUpscaledPlaneInChannel(src.view(), plane.view, actual.view(), c.channel, first,
                                                       std::min(first + c.bandRows, c.height)),
                  Error::none);
    // Compares the pixels only, row by row, as a buffer's rows may be longer than four bytes a
    // pixel.
    for (int y = 0; y < c.height; ++y)
        ASSERT_EQ(std::memcmp(actual.view().row(y), expected.view().row(y), 4 * std::size_t(c.width)), 0) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlaneUpscale,
                         ::testing::Values(UpscaleCase{320, 180, 1920, 1080, 3, 90},   // low quality
                                           UpscaleCase{640, 360, 1920, 1080, 3, 90},   // mid
                                           UpscaleCase{1280, 720, 1920, 1080, 3, 90},  // normal
                                           UpscaleCase{320, 180, 1280, 720, 3, 1},     // bands of one row
                                           UpscaleCase{7, 5, 31, 17, 3, 4}, UpscaleCase{3, 2, 1919, 1081, 3, 100},
                                           UpscaleCase{640, 360, 1280, 721, 3, 7},     // twice across only
                                           UpscaleCase{2, 2, 5, 3, 0, 1}, UpscaleCase{33, 17, 65, 35, 1, 3},
                                           UpscaleCase{320, 180, 321, 181, 2, 181}));

// The refused sizes are exactly twice on both axes, one short of twice on both (640x360 to
// 1279x719), a plane one sample wide or high, one axis unchanged, and a reduction. Twice across
// alone is accepted, as 640x360 to 1280x721 above shows.
TEST(PlaneUpscale, RefusesWhatLibyuvDoesAnotherWay) {
    struct Sizes {
        int fromWidth, fromHeight, toWidth, toHeight;
    } const refused[] = {{320, 180, 640, 360}, {640, 360, 1279, 719}, {1, 3, 5, 9},  {3, 1, 9, 5},
                         {13, 7, 13, 20},      {13, 7, 20, 7},        {64, 36, 32, 18}};
    for (const Sizes& s : refused)
        EXPECT_FALSE(planeUpscaleApplies(s.fromWidth, s.fromHeight, s.toWidth, s.toHeight))
            << s.fromWidth << "x" << s.fromHeight << "->" << s.toWidth << "x" << s.toHeight;
    const OwnedBuffer src = test::noisePicture(8, 8, 1);
    // 4x4 to 8x8 is an exact doubling and so refused, while 3x3 to 8x8 is accepted. The calls with
    // small therefore fail for their channel or rows, not for their sizes.
    const Plane plane = noisePlane(4, 4, 2), small = noisePlane(3, 3, 3);
    OwnedBuffer dst = OwnedBuffer::allocate(8, 8);
    EXPECT_EQ(copyPixelsWithUpscaledPlaneInChannel(src.view(), plane.view, dst.view(), 3, 0, 8), Error::invalidParameter);
    EXPECT_EQ(copyPixelsWithUpscaledPlaneInChannel(src.view(), small.view, dst.view(), 4, 0, 8), Error::invalidParameter);
    // Rows are given as first and one past the last, so 9 reaches beyond the 8 rows there are. The
    // empty band 4 to 4 below is no error.
    EXPECT_EQ(copyPixelsWithUpscaledPlaneInChannel(src.view(), small.view, dst.view(), 3, 6, 9), Error::invalidParameter);
    EXPECT_EQ(copyPixelsWithUpscaledPlaneInChannel(src.view(), small.view, dst.view(), 3, 4, 4), Error::none);
}

}  // namespace
}  // namespace velorin::imaging
