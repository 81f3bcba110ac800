// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Rotate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/imaging/Geometry.h"

using namespace velorin::imaging;

namespace {
// Checks the rotation functions on small hand-made pictures, comparing whole rows or chosen
// pixels. Quarter turns are run through both the exact rotation and the free-angle one, and the
// two results must agree byte for byte. A 45 degree turn of a marked square then shows direction,
// centre, background and flat colour. Pixels are four bytes with alpha last, and rows are reached
// through row(), so no packing between rows is assumed.
OwnedBuffer numbered(int w, int h) {
    OwnedBuffer b = OwnedBuffer::allocate(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.view().row(y) + 4 * x;
            p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(x * 7 + y), p[3] = 255;
        }
    }
    return b;
}

bool samePixels(const Buffer& a, const Buffer& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y) {
        if (std::memcmp(a.row(y), b.row(y), 4 * static_cast<std::size_t>(a.width)) != 0) return false;
    }
    return true;
}

const uint8_t* at(const OwnedBuffer& b, int x, int y) { return b.view().row(y) + 4 * x; }
}  // namespace

TEST(RotateByAngle, QuarterTurnsMatchTheExactRotation) {
    const struct {
        double degrees;
        int turn;  // the same turn as rotate() takes it
    } cases[] = {{90, 90}, {180, 180}, {270, 270}, {-90, 270}, {450, 90}, {-540, 180}, {0, 0}};
    // Unequal sides and an even or odd side each way catch swapped axes and half-pixel shifts.
    for (const auto& [w, h] : {std::pair{7, 4}, std::pair{6, 5}}) {
        OwnedBuffer src = numbered(w, h);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(c.degrees));
            const bool sideways = c.turn % 180 != 0;
            OwnedBuffer exact = OwnedBuffer::allocate(sideways ? h : w, sideways ? w : h);
            OwnedBuffer any = OwnedBuffer::allocate(exact.width(), exact.height());
            ASSERT_EQ(rotate(src.view(), exact.view(), c.turn), Error::none);
            // The source alpha is 255 throughout, so a single background pixel of 9s leaking in at
            // an edge breaks the match.
            ASSERT_EQ(rotateByAngle(src.view(), any.view(), c.degrees, {9, 9, 9, 9}), Error::none);
            EXPECT_TRUE(samePixels(exact.view(), any.view()));
        }
    }
}

TEST(RotateByAngle, OtherAnglesTurnClockwiseAboutTheCentre) {
    // A flat grey square with one red marker right of the centre.
    const int n = 41, c = n / 2;
    OwnedBuffer src = OwnedBuffer::allocate(n, n);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) std::memcpy(src.view().row(y) + 4 * x, "\x80\x80\x80\xff", 4);
    }
    for (int x = c + 10; x <= c + 12; ++x) {
        for (int y = c - 1; y <= c + 1; ++y) std::memcpy(src.view().row(y) + 4 * x, "\x00\x00\xff\xff", 4);
    }
    OwnedBuffer dst = OwnedBuffer::allocate(n, n);
    ASSERT_EQ(rotateByAngle(src.view(), dst.view(), 45, {1, 2, 3, 4}), Error::none);

    // The centre stays; the marker moved down and to the right (y points down).
    EXPECT_EQ(at(dst, c, c)[0], 0x80);
    // The marker's middle is 11 right of the centre, so 20 + 11 * 0.707 = 27.8 rounds to 28 on
    // both axes. The mirrored row tested below is 40 - 28 = 12.
    const int m = static_cast<int>(std::lround(c + 11 * std::cos(M_PI / 4)));
    EXPECT_EQ(at(dst, m, m)[2], 0xff);
    EXPECT_EQ(at(dst, m, m)[0], 0x00);
    EXPECT_EQ(at(dst, m, 2 * c - m)[2], 0x80);  // the upper right, where a counter-clockwise turn would put it
    // The corners lie outside the turned square and take the background.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{n - 1, 0}, std::pair{0, n - 1}, std::pair{n - 1, n - 1}}) {
        EXPECT_EQ(std::memcmp(at(dst, x, y), "\x01\x02\x03\x04", 4), 0) << x << "," << y;
    }
    // Inside, a flat colour stays exact.
    EXPECT_EQ(std::memcmp(at(dst, c - 5, c + 5), "\x80\x80\x80\xff", 4), 0);
}

TEST(RotateByAngle, RefusesBadArguments) {
    OwnedBuffer src = numbered(4, 4), dst = OwnedBuffer::allocate(4, 4);
    EXPECT_EQ(rotateByAngle(src.view(), dst.view(), std::nan("")), Error::invalidParameter);
    EXPECT_EQ(rotateByAngle(src.view(), dst.view(), INFINITY), Error::invalidParameter);
    EXPECT_EQ(rotateByAngle(Buffer{}, dst.view(), 30), Error::nullPointerArgument);
    Buffer shortRows = src.view();
    // Four pixels need 16 bytes, so a row of 8 is too short.
    shortRows.rowBytes = 8;
    EXPECT_EQ(rotateByAngle(shortRows, dst.view(), 30), Error::invalidRowBytes);
}
