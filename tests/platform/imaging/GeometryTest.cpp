// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Alpha.h"
#include "platform/imaging/Copy.h"
#include "platform/imaging/Geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace velorin::imaging;

namespace {
// A 3x2 picture whose pixel (x, y) holds bytes (x, y, 10 + x, 20 + y).
OwnedBuffer numbered(int w = 3, int h = 2) {
    OwnedBuffer b = OwnedBuffer::allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.view().row(y) + 4 * x;
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(10 + x), p[3] = uint8_t(20 + y);
        }
    return b;
}
const uint8_t* at(const OwnedBuffer& b, int x, int y) { return b.view().row(y) + 4 * x; }
}  // namespace

TEST(Geometry, QuarterTurnsAndMirrorsMovePixelsWhereExpected) {
    const OwnedBuffer src = numbered();
    // For each operation: where source pixel (2, 0) lands.
    struct Case {
        int degrees, w, h, x, y;
    } const turns[] = {{90, 2, 3, 1, 2}, {180, 3, 2, 0, 1}, {270, 2, 3, 0, 0}, {0, 3, 2, 2, 0}};
    for (const Case& c : turns) {
        SCOPED_TRACE(c.degrees);
        OwnedBuffer dst = OwnedBuffer::allocate(c.w, c.h);
        ASSERT_EQ(rotate(src.view(), dst.view(), c.degrees), Error::none);
        EXPECT_EQ(std::memcmp(at(dst, c.x, c.y), at(src, 2, 0), 4), 0);
    }
    OwnedBuffer wrong = OwnedBuffer::allocate(3, 2);
    EXPECT_EQ(rotate(src.view(), wrong.view(), 90), Error::bufferSizeMismatch);
    EXPECT_EQ(rotate(src.view(), wrong.view(), 45), Error::invalidParameter);

    OwnedBuffer h = OwnedBuffer::allocate(3, 2), v = OwnedBuffer::allocate(3, 2);
    ASSERT_EQ(reflectHorizontally(src.view(), h.view()), Error::none);
    ASSERT_EQ(reflectVertically(src.view(), v.view()), Error::none);
    EXPECT_EQ(std::memcmp(at(h, 0, 0), at(src, 2, 0), 4), 0);
    EXPECT_EQ(std::memcmp(at(v, 2, 1), at(src, 2, 0), 4), 0);
}

TEST(Geometry, ScaleKeepsFlatColourAndFillsTheTarget) {
    OwnedBuffer src = OwnedBuffer::allocate(64, 36);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) std::memcpy(src.view().row(y) + 4 * x, "\x10\x80\xf0\xff", 4);
    for (auto [w, h] : {std::pair{16, 9}, std::pair{128, 72}, std::pair{1, 1}, std::pair{100, 50}, std::pair{40, 20}}) {
        OwnedBuffer dst = OwnedBuffer::allocate(w, h);
        ASSERT_EQ(scale(src.view(), dst.view()), Error::none);
        EXPECT_EQ(std::memcmp(at(dst, w - 1, h - 1), "\x10\x80\xf0\xff", 4), 0) << w;
    }
}

TEST(Channels, PermuteSelectAndExpand) {
    const OwnedBuffer src = numbered();
    OwnedBuffer dst = OwnedBuffer::allocate(3, 2);
    ASSERT_EQ(permuteChannels(src.view(), dst.view(), {3, 2, 1, 0}), Error::none);
    const uint8_t reversed[] = {21, 12, 1, 2};
    EXPECT_EQ(std::memcmp(at(dst, 2, 1), reversed, 4), 0);
    EXPECT_EQ(permuteChannels(src.view(), dst.view(), {0, 1, 2, 4}), Error::invalidParameter);

    OwnedBuffer plane = OwnedBuffer::allocate(3, 2, 1);
    ASSERT_EQ(extractChannel(src.view(), plane.view(), 2), Error::none);
    EXPECT_EQ(plane.view().row(1)[2], 12);
    ASSERT_EQ(planarToBgra(plane.view(), dst.view(), 200), Error::none);
    const uint8_t grey[] = {12, 12, 12, 200};
    EXPECT_EQ(std::memcmp(at(dst, 2, 1), grey, 4), 0);
    ASSERT_EQ(copyPlaneToChannel(plane.view(), dst.view(), 3), Error::none);
    EXPECT_EQ(at(dst, 2, 1)[3], 12);
}

TEST(Alpha, ScalesTruncatingAndRefusesFactorsOutsideTheRange) {
    OwnedBuffer b = numbered(5, 1);
    for (int x = 0; x < 5; ++x) b.view().row(0)[4 * x + 3] = 255;
    ASSERT_EQ(scaleAlpha(b.view(), 0.5f), Error::none);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(at(b, x, 0)[3], 127) << x;
    EXPECT_EQ(at(b, 4, 0)[2], 14);  // colours stay
    EXPECT_EQ(scaleAlpha(b.view(), -0.1f), Error::invalidParameter);
    EXPECT_EQ(scaleAlpha(b.view(), 1.5f), Error::invalidParameter);
    EXPECT_EQ(scaleAlpha(b.view(), std::nanf("")), Error::invalidParameter);
    EXPECT_EQ(at(b, 0, 0)[3], 127);
}

// A picture drawn in letters, one a pixel: '.' is a transparent pixel that
// keeps magenta under alpha 0, a capital letter a colour that shows (at
// alpha 255, or 128 for a small letter).
OwnedBuffer drawn(const std::vector<std::string>& rows) {
    OwnedBuffer b = OwnedBuffer::allocate(int(rows[0].size()), int(rows.size()));
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const char c = rows[y][x];
            uint8_t* p = b.view().row(y) + 4 * x;
            if (c == '.') {
                p[0] = 255, p[1] = 0, p[2] = 255, p[3] = 0;
            } else {
                const char upper = char(std::toupper(c));
                p[0] = uint8_t(upper), p[1] = uint8_t(upper + 1), p[2] = uint8_t(upper + 2);
                p[3] = c == upper ? 255 : 128;
            }
        }
    return b;
}

TEST(Alpha, TransparentPixelsTakeTheNearestColourThatShowsAndTheFilesColourIsGone) {
    const std::vector<std::string> rows = {
        "A..B.",   // a run of two between A and B, one after B
        "A...B",   // a run of three: the middle one to the left
        ".....",   // nothing shows: from the nearer row, the upper one at equal distance
        ".....",
        "..c..",   // half-transparent c shows
        ".....",
    };
    const std::vector<std::string> want = {
        "AABBB", "AAABB", "AAABB", "ccccc", "ccccc", "ccccc",
    };
    OwnedBuffer b = drawn(rows);
    ASSERT_EQ(fillUnderTransparent(b.view()), Error::none);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const uint8_t* p = at(b, x, y);
            const char w = char(std::toupper(want[y][x]));
            EXPECT_EQ(p[0], uint8_t(w)) << x << "," << y;
            EXPECT_EQ(p[1], uint8_t(w + 1)) << x << "," << y;
            EXPECT_EQ(p[2], uint8_t(w + 2)) << x << "," << y;
            EXPECT_EQ(p[3], rows[y][x] == '.' ? 0 : std::isupper(rows[y][x]) ? 255 : 128) << x << "," << y;
        }

    // Scaled down and blurred straight, nothing of the magenta shows: the
    // filled picture's edge pixels keep the colour beside them.
    OwnedBuffer half = drawn({"AAAA....", "AAAA....", "AAAA....", "AAAA...."});
    ASSERT_EQ(fillUnderTransparent(half.view()), Error::none);
    OwnedBuffer small = OwnedBuffer::allocate(3, 2);
    ASSERT_EQ(scale(half.view(), small.view()), Error::none);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(at(small, x, 0)[2], uint8_t('A' + 2)) << x << " alpha " << int(at(small, x, 0)[3]);

    // Nothing shows: left as it is.
    OwnedBuffer none = drawn({"...", "..."});
    ASSERT_EQ(fillUnderTransparent(none.view()), Error::none);
    EXPECT_EQ(at(none, 1, 1)[0], 255);
    EXPECT_EQ(fillUnderTransparent(Buffer{}), Error::nullPointerArgument);
}

TEST(Alpha, BlendMatchesTheRoundedFormulaForEveryValue) {
    // Pixel (v, a) holds colour v and alpha a: every pair, against every tenth bottom value.
    OwnedBuffer top = OwnedBuffer::allocate(256, 256), bottom = OwnedBuffer::allocate(256, 256);
    OwnedBuffer dest = OwnedBuffer::allocate(256, 256);
    ASSERT_EQ(top.rowBytes(), 1024u);
    for (int b = 0; b < 256; b += 10) {
        for (int i = 0; i < 256 * 256; ++i) {
            uint8_t* t = top.data() + 4 * i;
            t[0] = t[1] = t[2] = static_cast<uint8_t>(i & 255);
            t[3] = static_cast<uint8_t>(i >> 8);
            std::memset(bottom.data() + 4 * i, b, 4);
        }
        ASSERT_EQ(alphaBlend(top.view(), bottom.view(), dest.view(), 3), Error::none);
        for (int i = 0; i < 256 * 256; ++i) {
            const int v = i & 255, a = i >> 8;
            ASSERT_EQ(dest.data()[4 * i], (v * a + (255 - a) * b + 127) / 255) << v << " " << a << " " << b;
            ASSERT_EQ(dest.data()[4 * i + 3], (255 * a + (255 - a) * b + 127) / 255) << a << " " << b;
        }
    }
    // In place over the bottom, alpha first.
    OwnedBuffer argbTop = OwnedBuffer::allocate(1, 1), argbBottom = OwnedBuffer::allocate(1, 1);
    std::memcpy(argbTop.data(), "\x80\xff\x00\x00", 4);
    std::memcpy(argbBottom.data(), "\xff\x00\x00\xff", 4);
    ASSERT_EQ(alphaBlend(argbTop.view(), argbBottom.view(), argbBottom.view(), 0), Error::none);
    const uint8_t want[] = {255, 128, 0, 127};
    EXPECT_EQ(std::memcmp(argbBottom.data(), want, 4), 0);
    EXPECT_EQ(alphaBlend(argbTop.view(), argbBottom.view(), dest.view(), 0), Error::bufferSizeMismatch);
}

namespace {
// Pixel-centre aligned source position in 8-bit fixed point: the lower
// neighbour and the weight of the upper one.
std::pair<int, int> samplePosition(int i, int from, int to) {
    const long long p = ((2LL * i + 1) * from * 256) / (2LL * to) - 128;
    if (p < 0) return {0, 0};
    if ((p >> 8) >= from - 1) return {from - 1, 0};
    return {static_cast<int>(p >> 8), static_cast<int>(p & 255)};
}
// A w x h buffer of random bytes.
OwnedBuffer noise(int w, int h, std::mt19937& rng) {
    OwnedBuffer b = OwnedBuffer::allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 4 * w; ++x) b.view().row(y)[x] = static_cast<uint8_t>(rng());
    return b;
}
}  // namespace

TEST(Geometry, AGrowingScaleMatchesTheFixedPointBilinearSum) {
    // Growing on both axes, or on one with the other the same size; widths
    // whose four-sample groups end anywhere.
    struct Case {
        int sw, sh, dw, dh;
    } const cases[] = {{40, 24, 61, 37}, {1, 1, 5, 3},   {64, 36, 96, 54}, {17, 24, 40, 50}, {2, 3, 9, 3},
                       {33, 3, 70, 4},   {5, 2, 5, 3},   {1280, 720, 1920, 1080}};
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh);
        OwnedBuffer src = noise(c.sw, c.sh, rng), dst = OwnedBuffer::allocate(c.dw, c.dh);
        ASSERT_EQ(scale(src.view(), dst.view()), Error::none);
        for (int y = 0; y < c.dh; ++y) {
            const auto [y0, fy] = samplePosition(y, c.sh, c.dh);
            const int y1 = std::min(y0 + 1, c.sh - 1);
            for (int x = 0; x < c.dw; ++x) {
                const auto [x0, fx] = samplePosition(x, c.sw, c.dw);
                const int x1 = std::min(x0 + 1, c.sw - 1);
                for (int ch = 0; ch < 4; ++ch) {
                    auto s = [&](int sx, int sy) { return static_cast<uint32_t>(at(src, sx, sy)[ch]); };
                    const uint32_t sum = (s(x0, y0) * (256 - fx) + s(x1, y0) * fx) * (256 - fy) +
                                         (s(x0, y1) * (256 - fx) + s(x1, y1) * fx) * fy;
                    ASSERT_EQ(at(dst, x, y)[ch], (sum + 32768) >> 16) << x << "," << y << " channel " << ch;
                }
            }
        }
    }
}

// How much of each source sample the output sample i takes: on a shrinking
// axis the share of its area it covers, on a growing one its two bilinear
// neighbours.
std::vector<std::pair<int, double>> axisShares(int i, int from, int to) {
    std::vector<std::pair<int, double>> shares;
    if (from <= to) {
        const auto [i0, f] = samplePosition(i, from, to);
        shares.emplace_back(i0, (256 - f) / 256.0);
        if (f > 0) shares.emplace_back(i0 + 1, f / 256.0);
        return shares;
    }
    const double begin = double(i) * from / to, end = double(i + 1) * from / to;
    for (int j = int(begin); j < from && j < end; ++j)
        shares.emplace_back(j, (std::min(end, j + 1.0) - std::max(begin, double(j))) * to / from);
    return shares;
}

// A reduction averages what each output pixel covers: within a level of the
// exact average, whole-number ratios and fractions alike, also with the
// other axis growing; the largest reductions on a grid of fine lines give
// its average grey, not lines of their own.
TEST(Geometry, AShrinkingScaleAveragesTheAreaEachPixelCovers) {
    struct Case {
        int sw, sh, dw, dh;
    } const cases[] = {{12, 9, 4, 3},      {9, 1, 3, 1},       {61, 37, 40, 24},  {96, 54, 64, 36},
                       {40, 24, 17, 50},   {17, 50, 40, 24},   {70, 3, 33, 4},    {1280, 720, 487, 314},
                       {640, 360, 280, 120}, {1920, 1080, 320, 180}, {1000, 700, 60, 42}, {64, 36, 1, 1},
                       {33, 4, 32, 3}};
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh);
        OwnedBuffer src = noise(c.sw, c.sh, rng), dst = OwnedBuffer::allocate(c.dw, c.dh);
        ASSERT_EQ(scale(src.view(), dst.view()), Error::none);
        int worst = 0;
        for (int y = 0; y < c.dh; ++y) {
            const auto down = axisShares(y, c.sh, c.dh);
            for (int x = 0; x < c.dw; ++x) {
                const auto across = axisShares(x, c.sw, c.dw);
                for (int ch = 0; ch < 4; ++ch) {
                    double sum = 0;
                    for (const auto& [sy, wy] : down)
                        for (const auto& [sx, wx] : across) sum += wy * wx * at(src, sx, sy)[ch];
                    worst = std::max(worst, std::abs(int(at(dst, x, y)[ch]) - int(std::lround(sum))));
                }
            }
        }
        EXPECT_LE(worst, 1);
    }

    // 8-pixel black lines every 96 pixels on white, 6000 pixels square, to
    // sizes that do and do not divide it: every pixel is within two levels of
    // the grid's own average where it covers lines and white alike.
    const int side = 6000;
    OwnedBuffer grid = OwnedBuffer::allocate(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) std::memset(grid.view().row(y) + 4 * x, x % 96 < 8 || y % 96 < 8 ? 0 : 255, 4);
    for (int to : {360, 480, 125}) {
        SCOPED_TRACE(to);
        OwnedBuffer small = OwnedBuffer::allocate(to, to);
        ASSERT_EQ(scale(grid.view(), small.view()), Error::none);
        int worst = 0;
        for (int y = 0; y < to; ++y) {
            const auto down = axisShares(y, side, to);
            double dark = 0;  // the share of the pixel's rows in a line
            for (const auto& [sy, w] : down) dark += sy % 96 < 8 ? w : 0;
            for (int x = 0; x < to; ++x) {
                const auto across = axisShares(x, side, to);
                double darkAcross = 0;
                for (const auto& [sx, w] : across) darkAcross += sx % 96 < 8 ? w : 0;
                const double white = (1 - dark) * (1 - darkAcross) * 255;
                worst = std::max(worst, std::abs(int(at(small, x, y)[1]) - int(std::lround(white))));
            }
        }
        EXPECT_LE(worst, 2);
    }
}

namespace velorin::imaging {

// Bands of rows scaled one by one (in any order) give the whole scale's
// bytes, on area reductions (whole-number and fractional), libyuv's halving
// and the bilinear path.
TEST(Geometry, ScaleRowsInBandsGivesTheWholeScale) {
    struct Case {
        int sw, sh, dw, dh;
    } const cases[] = {{1920, 1080, 1280, 720}, {1920, 1080, 320, 180}, {1920, 1080, 640, 360},
                       {61, 37, 40, 24},        {40, 24, 61, 37},       {12, 9, 4, 3},
                       {64, 36, 32, 18},        {40, 24, 17, 50}};
    std::mt19937 rng(9);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh);
        OwnedBuffer src = noise(c.sw, c.sh, rng), whole = OwnedBuffer::allocate(c.dw, c.dh);
        ASSERT_EQ(scale(src.view(), whole.view()), Error::none);
        for (int bands : {2, 3, 7}) {
            OwnedBuffer banded = OwnedBuffer::allocate(c.dw, c.dh);
            for (int band = bands - 1; band >= 0; --band)
                ASSERT_EQ(scaleRows(src.view(), banded.view(), c.dh * band / bands, c.dh * (band + 1) / bands),
                          Error::none);
            for (int y = 0; y < c.dh; ++y)
                ASSERT_EQ(std::memcmp(banded.view().row(y), whole.view().row(y), 4 * static_cast<std::size_t>(c.dw)), 0)
                    << "row " << y << " of " << bands << " bands";
        }
    }
    OwnedBuffer src = OwnedBuffer::allocate(8, 8), dst = OwnedBuffer::allocate(4, 4);
    EXPECT_EQ(scaleRows(src.view(), dst.view(), 3, 5), Error::invalidParameter);
    EXPECT_EQ(scaleRows(src.view(), dst.view(), 2, 1), Error::invalidParameter);
    EXPECT_EQ(scaleRows(src.view(), dst.view(), 2, 2), Error::none);
}

}  // namespace velorin::imaging
