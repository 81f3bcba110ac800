// SPDX-License-Identifier: GPL-3.0-or-later
// A picture fed a band of rows at a time scales to the bytes of the whole
// picture's scale, whatever the bands' heights, on every filter.
#include "platform/imaging/BandScaler.h"
#include "platform/imaging/Geometry.h"

#include <gtest/gtest.h>

#include <cstring>

#include "NoisePicture.h"

namespace velorin::imaging {
namespace {

bool sameRows(const OwnedBuffer& a, const OwnedBuffer& b, int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y)
        if (std::memcmp(a.view().row(y), b.view().row(y), 4 * static_cast<std::size_t>(a.width())) != 0) return false;
    return true;
}

// The rows [first, first + height) of `picture` as a view of their own.
Buffer rowsOf(const OwnedBuffer& picture, int first, int height) {
    return Buffer{picture.view().row(first), picture.width(), height, picture.rowBytes()};
}

TEST(BandScaler, BandsOfAnyHeightGiveTheWholeScale) {
    struct Case {
        int sw, sh, dw, dh;
    } const cases[] = {// a picker cell's thumbnails of a window and a display (area)
                       {1920, 1080, 188, 106}, {3840, 2160, 188, 106}, {600, 900, 71, 106},
                       // whole-number reductions (area), halving, growing (bilinear), one row,
                       // shrinking across while growing down
                       {1920, 1080, 160, 90}, {120, 96, 10, 4}, {64, 36, 32, 18}, {40, 24, 61, 37}, {9, 1, 3, 1},
                       {5, 7, 2, 9}};
    // One scaler for every picture: what it keeps is reused from one to the next.
    BandScaler scaler;
    unsigned seed = 1;
    for (const Case& c : cases) {
        const OwnedBuffer src = test::noisePicture(c.sw, c.sh, seed++);
        OwnedBuffer whole = OwnedBuffer::allocate(c.dw, c.dh);
        ASSERT_EQ(scale(src.view(), whole.view()), Error::none);
        for (int bandRows : {1, 2, 7, 24, 136, c.sh}) {
            SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh << " in bands of "
                                            << bandRows);
            OwnedBuffer banded = OwnedBuffer::allocate(c.dw, c.dh);
            ASSERT_EQ(scaler.start(c.sw, c.sh, banded.view()), Error::none);
            for (int row = 0; row < c.sh; row += bandRows)
                ASSERT_EQ(scaler.feed(rowsOf(src, row, std::min(bandRows, c.sh - row)), row), Error::none);
            EXPECT_TRUE(scaler.done());
            EXPECT_TRUE(sameRows(banded, whole, 0, c.dh));
        }
    }
}

TEST(BandScaler, APartOfTheOutputRowsIsWrittenAloneAndBandsMustFollowEachOther) {
    const OwnedBuffer src = test::noisePicture(64, 48, 7);
    for (auto [dw, dh] : {std::pair{16, 12}, std::pair{21, 13}}) {
        SCOPED_TRACE(dw);
        OwnedBuffer whole = OwnedBuffer::allocate(dw, dh), part = OwnedBuffer::allocate(dw, dh);
        ASSERT_EQ(scale(src.view(), whole.view()), Error::none);
        BandScaler scaler;
        ASSERT_EQ(scaler.start(64, 48, part.view(), 4, 9), Error::none);
        for (int row = 0; row < 48; row += 5) ASSERT_EQ(scaler.feed(rowsOf(src, row, std::min(5, 48 - row)), row), Error::none);
        EXPECT_TRUE(scaler.done());
        EXPECT_TRUE(sameRows(part, whole, 4, 9));
        // The rows outside the part are left alone.
        EXPECT_EQ(part.view().row(3)[0] | part.view().row(9)[0], 0);
    }

    BandScaler scaler;
    OwnedBuffer dst = OwnedBuffer::allocate(21, 13);
    EXPECT_EQ(scaler.feed(rowsOf(src, 0, 4), 0), Error::invalidParameter);  // not started
    ASSERT_EQ(scaler.start(64, 48, dst.view()), Error::none);
    EXPECT_EQ(scaler.feed(rowsOf(src, 4, 4), 4), Error::invalidParameter);  // a gap before it
    ASSERT_EQ(scaler.feed(rowsOf(src, 0, 4), 0), Error::none);
    EXPECT_EQ(scaler.feed(rowsOf(src, 0, 4), 0), Error::invalidParameter);  // again
    const Buffer narrow{src.view().row(4), 32, 4, src.rowBytes()};
    EXPECT_EQ(scaler.feed(narrow, 4), Error::invalidParameter);
    EXPECT_EQ(scaler.feed(rowsOf(src, 4, 45), 4), Error::invalidParameter);  // past the end (never read)
    EXPECT_EQ(scaler.start(0, 48, dst.view()), Error::invalidParameter);
    EXPECT_EQ(scaler.start(64, 48, dst.view(), 5, 14), Error::invalidParameter);
}

}  // namespace
}  // namespace velorin::imaging
