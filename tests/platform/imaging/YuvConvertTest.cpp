// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/YuvConvert.h"

#include <gtest/gtest.h>

#include "platform/imaging/NoisePicture.h"
#include "platform/imaging/RgbRows.h"
#include "platform/imaging/YuvRows.h"
#include "tests/support/Bt709.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

using namespace velorin::imaging;

namespace {
using test::noisePicture;

// Checks the conversions between RGB and 8-bit YUV in two ways. The public conversions are
// compared with a reference worked out sample by sample: forward results must match the integer
// matrix exactly, and results on the way back may differ from the BT.709 helper by one level. The
// row kernels are compared with the plain loops instead and must give identical bytes. So the
// public tests tie the arithmetic to the matrix, and the kernel tests tie each variant to the
// plain code across widths, layouts and ranges.
uint8_t clampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// BT.709 in 8-bit fixed point, written out per sample: luma of one pixel,
// chroma of the sum of a 2x2 block (edges paired with themselves).
struct Matrix {
    // Weights are scaled by 256. The luma offset holds both the black level and the rounding half,
    // while the chroma offset is added where the sum of four pixels is taken.
    int yr, yg, yb, yOffset, ur, ug, ub, vr, vg, vb;
};
// The luma weights sum to 220, so white gives (220 * 255 + 4224) >> 8 = 235 and black gives 4224
// >> 8 = 16. Each chroma row sums to 0, which keeps greys at exactly 128.
constexpr Matrix kVideo{47, 157, 16, (16 << 8) + 128, -26, -86, 112, 112, -102, -10};
// The luma weights sum to 256, so white reaches 255. Pure blue gives a Cb of (128 * 1020 + 131584)
// >> 10 = 256, one too many for a byte, which is why the reference clamps.
constexpr Matrix kFull{54, 183, 19, 128, -29, -99, 128, 128, -116, -12};
}  // namespace

TEST(YuvConvert, EverySampleMatchesTheFixedPointMatrix) {
    // The sizes mix even and odd sides down to a single pixel, where one chroma sample is built
    // from the same pixel four times.
    struct Case {
        int width, height;
        RgbOrder order;
        YuvRange range;
        bool nv12;
    } const cases[] = {{64, 34, RgbOrder::bgra, YuvRange::video, true},  {37, 9, RgbOrder::rgba, YuvRange::full, true},
                       {66, 5, RgbOrder::bgra, YuvRange::full, false},   {1, 1, RgbOrder::rgba, YuvRange::video, false},
                       {129, 3, RgbOrder::bgra, YuvRange::video, false}, {2, 7, RgbOrder::bgra, YuvRange::video, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.nv12 ? " NV12" : " I420"));
        // Seeding from the size gives each case its own picture and the same one on every run.
        const OwnedBuffer src = noisePicture(c.width, c.height, static_cast<unsigned>(c.width * 7 + c.height));
        // Rounding up gives an odd last column or row its own chroma sample: 37x9 needs 19x5.
        const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
        OwnedBuffer y = OwnedBuffer::allocate(c.width, c.height, 1);
        OwnedBuffer uv = OwnedBuffer::allocate(cw, ch, 2), u = OwnedBuffer::allocate(cw, ch, 1),
                    v = OwnedBuffer::allocate(cw, ch, 1);
        if (c.nv12)
            ASSERT_EQ(rgbToNv12(src.view(), c.order, y.view(), uv.view(), c.range), Error::none);
        else
            ASSERT_EQ(rgbToI420(src.view(), c.order, y.view(), u.view(), v.view(), c.range), Error::none);

        const Matrix& m = c.range == YuvRange::video ? kVideo : kFull;
        // Red and blue trade places between byte 2 and byte 0; green stays at byte 1 in both
        // orders.
        const int R = c.order == RgbOrder::bgra ? 2 : 0, B = 2 - R;
        // Coordinates past the edge fall back to the last column or row. At width 37, block 18
        // asks for columns 36 and 37 and gets 36 twice.
        auto px = [&](int x, int yy) {
            return src.view().row(std::min(yy, c.height - 1)) + 4 * std::min(x, c.width - 1);
        };
        for (int row = 0; row < c.height; ++row)
            for (int x = 0; x < c.width; ++x) {
                const uint8_t* p = px(x, row);
                ASSERT_EQ(y.view().row(row)[x], clampByte((m.yr * p[R] + m.yg * p[1] + m.yb * p[B] + m.yOffset) >> 8))
                    << x << "," << row;
            }
        for (int row = 0; row < ch; ++row)
            for (int x = 0; x < cw; ++x) {
                int r = 0, g = 0, b = 0;
                // The low bit of k picks the column and the high bit the row of the 2x2 block.
                for (int k = 0; k < 4; ++k) {
                    const uint8_t* p = px(2 * x + (k & 1), 2 * row + (k >> 1));
                    r += p[R], g += p[1], b += p[B];
                }
                // The sum of four pixels adds two bits to the eight of the weights, hence the
                // shift by 10. The offset is the 128 midpoint at that scale plus 512, half a unit,
                // for rounding.
                const int offset = (128 << 10) + 512;
                const uint8_t cb = clampByte((m.ur * r + m.ug * g + m.ub * b + offset) >> 10);
                const uint8_t cr = clampByte((m.vr * r + m.vg * g + m.vb * b + offset) >> 10);
                // NV12 keeps Cb and Cr side by side in one plane, Cb first; I420 has a plane for
                // each.
                const uint8_t gotB = c.nv12 ? uv.view().row(row)[2 * x] : u.view().row(row)[x];
                const uint8_t gotR = c.nv12 ? uv.view().row(row)[2 * x + 1] : v.view().row(row)[x];
                ASSERT_EQ(gotB, cb) << x << "," << row;
                ASSERT_EQ(gotR, cr) << x << "," << row;
            }
    }
}

// Every kernel this CPU can run gives the bytes of the plain loops, over
// widths around the vector step, both orders, layouts and ranges, and an odd
// last row. Bytes are drawn from 0, 255 and noise so the extremes of every
// sum are met.
TEST(YuvConvert, EveryKernelMatchesThePlainLoops) {
    const std::vector<yuv::YuvRowsVariant> variants = yuv::yuvRowsVariants();
    ASSERT_FALSE(variants.empty());
    // A fixed seed makes a mismatch repeatable.
    std::mt19937 rng(11);
    auto sample = [&] {
        // About a quarter of the bytes are forced to 0 and a quarter to 255; the rest are random.
        const unsigned pick = rng() % 4;
        return static_cast<uint8_t>(pick == 0 ? 0 : pick == 1 ? 255 : rng());
    };
    for (const int width : {1, 2, 31, 32, 33, 63, 64, 65, 95, 97, 160, 1921})
        for (const bool redFirst : {false, true})
            for (const int step : {1, 2})
                for (const bool oddRow : {false, true})
                    for (const yuv::Coefficients* c : {&yuv::kVideo, &yuv::kFull}) {
                        std::vector<uint8_t> top(4 * width), bottom(4 * width);
                        for (uint8_t& b : top) b = sample();
                        for (uint8_t& b : bottom) b = sample();
                        const int cw = (width + 1) / 2;
                        struct Out {
                            std::vector<uint8_t> y0, y1, chroma;
                        };
                        auto run = [&](yuv::YuvRowsKernel kernel) {
                            // Both runs start from the same fill, so a sample that one kernel
                            // writes and the other leaves alone shows up as a difference, unless
                            // the value written is itself 1.
                            Out o{std::vector<uint8_t>(width, 1), std::vector<uint8_t>(width, 1),
                                  std::vector<uint8_t>(2 * cw, 1)};
                            kernel({.top = top.data(),
                                    .bottom = oddRow ? top.data() : bottom.data(),
                                    .yTop = o.y0.data(),
                                    .yBottom = oddRow ? nullptr : o.y1.data(),
                                    .u = o.chroma.data(),
                                    .v = o.chroma.data() + (step == 2 ? 1 : cw),
                                    .step = step,
                                    .width = width,
                                    .redFirst = redFirst},
                                   *c);
                            return o;
                        };
                        const Out want = run(yuv::yuvRowsPlain);
                        for (const yuv::YuvRowsVariant& v : variants) {
                            SCOPED_TRACE(testing::Message() << v.name << " width " << width << " step " << step
                                                            << (redFirst ? " RGBA" : " BGRA")
                                                            << (oddRow ? " odd row" : "")
                                                            << (c == &yuv::kVideo ? " video" : " full"));
                            const Out got = run(v.kernel);
                            ASSERT_EQ(got.y0, want.y0);
                            ASSERT_EQ(got.y1, want.y1);
                            ASSERT_EQ(got.chroma, want.chroma);
                        }
                    }
}

// Every Y, Cb, Cr sample of both ranges, back to BGRA and RGBA: within one
// level of the exact matrix in every channel. The chroma planes hold every
// Cb, Cr pair once; 64 passes give each pair every Y.
TEST(YuvConvert, BackToRgbIsWithinOneLevelOfTheMatrixForEverySample) {
    // Twice the 256 chroma columns and rows, so each chroma sample covers a 2x2 block of pixels.
    constexpr int kSide = 512;
    OwnedBuffer y = OwnedBuffer::allocate(kSide, kSide, 1), u = OwnedBuffer::allocate(256, 256, 1),
                v = OwnedBuffer::allocate(256, 256, 1), rgb = OwnedBuffer::allocate(kSide, kSide, 4);
    for (int row = 0; row < 256; ++row)
        for (int x = 0; x < 256; ++x) {
            // Cb is the column and Cr the row, which lays out all 65536 pairs.
            u.view().row(row)[x] = static_cast<uint8_t>(x);
            v.view().row(row)[x] = static_cast<uint8_t>(row);
        }
    for (const YuvRange range : {YuvRange::video, YuvRange::full}) {
        for (int pass = 0; pass < 64; ++pass) {
            // The four pixels over one chroma sample take four neighbouring luma values. Pass 0
            // gives 0 to 3 and pass 63 gives 252 to 255, so 64 passes cover the byte range for
            // each pair.
            for (int row = 0; row < kSide; ++row)
                for (int x = 0; x < kSide; ++x)
                    y.view().row(row)[x] = static_cast<uint8_t>(4 * pass + (x & 1) + 2 * (row & 1));
            // Even passes write BGRA and odd ones RGBA, so both orders are met within each range.
            const RgbOrder order = pass % 2 ? RgbOrder::rgba : RgbOrder::bgra;
            ASSERT_EQ(i420ToRgb(y.view(), u.view(), v.view(), range, rgb.view(), order), Error::none);
            const int R = order == RgbOrder::bgra ? 2 : 0, B = 2 - R;
            int worst = 0;
            for (int row = 0; row < kSide; ++row)
                for (int x = 0; x < kSide; ++x) {
                    // Halving the pixel position gives the chroma column and row, and these are
                    // the Cb and Cr values themselves.
                    const int cb = x / 2, cr = row / 2, luma = y.view().row(row)[x];
                    const auto want = velorin::testing::bt709::toRgb(luma, cb, cr, range == YuvRange::video);
                    const uint8_t* p = rgb.view().row(row) + 4 * x;
                    using velorin::testing::bt709::byteOf;
                    const int error = std::max({std::abs(p[R] - byteOf(want.r)), std::abs(p[1] - byteOf(want.g)),
                                                std::abs(p[B] - byteOf(want.b))});
                    worst = std::max(worst, error);
                    // Stops at the first bad pixel, as one wrong weight could otherwise report
                    // millions. Alpha has no source in YUV, so the conversion must fill in 255.
                    // The casts to int make the bytes print as numbers, not characters.
                    if (error > 1 || p[3] != 255)
                        FAIL() << "Y " << luma << " Cb " << cb << " Cr " << cr << ": " << int(p[R]) << ","
                               << int(p[1]) << "," << int(p[B]) << "," << int(p[3]);
                }
            ASSERT_LE(worst, 1);
        }
    }
}

// 4:2:2 and 4:4:4: the chroma planes hold every Cb, Cr pair once, and the
// passes give each pair every Y, in both ranges and orders: within one
// level of the exact matrix in every channel. An odd width (4:2:2) and a
// plane wider than the picture take the sample of each pixel's own column.
TEST(YuvConvert, I422AndI444BackToRgbAreWithinOneLevelOfTheMatrixForEverySample) {
    struct Layout {
        const char* name;
        int stepX;
        // Both converters share this signature, so a single test body serves the two layouts, and
        // stepX holds the only difference in geometry.
        Error (*convert)(const Buffer&, const Buffer&, const Buffer&, YuvRange, const Buffer&, RgbOrder);
    } const layouts[] = {{"4:2:2", 2, i422ToRgb}, {"4:4:4", 1, i444ToRgb}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // The picture is one column short of the chroma plane's span.
        const int width = 256 * layout.stepX - 1, height = 256;
        OwnedBuffer y = OwnedBuffer::allocate(width, height, 1), u = OwnedBuffer::allocate(256, 256, 1),
                    v = OwnedBuffer::allocate(256, 256, 1), rgb = OwnedBuffer::allocate(width, height, 4);
        for (int row = 0; row < 256; ++row)
            for (int x = 0; x < 256; ++x) {
                u.view().row(row)[x] = static_cast<uint8_t>(x);
                v.view().row(row)[x] = static_cast<uint8_t>(row);
            }
        // A chroma sample spans stepX pixels in its row and so meets stepX luma values per pass:
        // 128 passes are enough for 4:2:2, while 4:4:4 takes 256.
        const int passes = 256 / layout.stepX;
        for (const YuvRange range : {YuvRange::video, YuvRange::full}) {
            for (int pass = 0; pass < passes; ++pass) {
                // For 4:2:2, pass 127 gives 254 and 255 in turn; for 4:4:4 the whole plane holds
                // the pass number.
                for (int row = 0; row < height; ++row)
                    for (int x = 0; x < width; ++x)
                        y.view().row(row)[x] = static_cast<uint8_t>(layout.stepX * pass + x % layout.stepX);
                const RgbOrder order = pass % 2 ? RgbOrder::rgba : RgbOrder::bgra;
                ASSERT_EQ(layout.convert(y.view(), u.view(), v.view(), range, rgb.view(), order), Error::none);
                const int R = order == RgbOrder::bgra ? 2 : 0, B = 2 - R;
                for (int row = 0; row < height; ++row)
                    for (int x = 0; x < width; ++x) {
                        // Neither layout halves the rows, so Cr is the row itself and only the
                        // column is divided.
                        const int cb = x / layout.stepX, cr = row, luma = y.view().row(row)[x];
                        const auto want = velorin::testing::bt709::toRgb(luma, cb, cr, range == YuvRange::video);
                        const uint8_t* p = rgb.view().row(row) + 4 * x;
                        using velorin::testing::bt709::byteOf;
                        const int error = std::max({std::abs(p[R] - byteOf(want.r)),
                                                    std::abs(p[1] - byteOf(want.g)), std::abs(p[B] - byteOf(want.b))});
                        if (error > 1 || p[3] != 255)
                            FAIL() << "Y " << luma << " Cb " << cb << " Cr " << cr << ": " << int(p[R]) << ","
                                   << int(p[1]) << "," << int(p[B]) << "," << int(p[3]);
                    }
            }
        }
        // Chroma planes too small for the picture are refused.
        OwnedBuffer narrow = OwnedBuffer::allocate(128, 256, 1);
        // 128 columns fall short of the 256 that 4:2:2 needs here and the 255 that 4:4:4 needs.
        // Only the Cb plane is narrowed, so the refusal can come from nothing else.
        EXPECT_EQ(layout.convert(y.view(), narrow.view(), v.view(), YuvRange::video, rgb.view(), RgbOrder::bgra),
                  Error::bufferSizeMismatch);
    }
}

// The saturated colours where a coarse blue weight shows: Y 168 / Cb 44 is
// blue 0, Y 28 / Cb 212 is blue 191 (with Cr 128), in NV12 and I420 alike,
// and an odd last row and column take the last chroma sample.
TEST(YuvConvert, BackToRgbKeepsSaturatedBlueAndOddEdges) {
    // The last two cases are video black and white, where neutral chroma must leave blue at the
    // ends of its range.
    struct Case {
        int y, cb, cr, blue;
    } const cases[] = {{168, 44, 128, 0}, {28, 212, 128, 191}, {16, 128, 128, 0}, {235, 128, 128, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Y " << c.y << " Cb " << c.cb);
        // A 35x3 picture needs 18x2 chroma samples: column 34 is alone on sample 17, and row 2 is
        // alone on chroma row 1.
        OwnedBuffer y = OwnedBuffer::allocate(35, 3, 1), uv = OwnedBuffer::allocate(18, 2, 2),
                    u = OwnedBuffer::allocate(18, 2, 1), v = OwnedBuffer::allocate(18, 2, 1),
                    out = OwnedBuffer::allocate(35, 3, 4);
        for (int row = 0; row < 3; ++row) std::fill_n(y.view().row(row), 35, static_cast<uint8_t>(c.y));
        for (int row = 0; row < 2; ++row) {
            std::fill_n(u.view().row(row), 18, static_cast<uint8_t>(c.cb));
            std::fill_n(v.view().row(row), 18, static_cast<uint8_t>(c.cr));
            // The same values are interleaved for NV12, so both layouts must give the same blue.
            for (int x = 0; x < 18; ++x) {
                uv.view().row(row)[2 * x] = static_cast<uint8_t>(c.cb);
                uv.view().row(row)[2 * x + 1] = static_cast<uint8_t>(c.cr);
            }
        }
        for (const bool nv12 : {false, true}) {
            ASSERT_EQ(nv12 ? nv12ToRgb(y.view(), uv.view(), YuvRange::video, out.view(), RgbOrder::bgra)
                           : i420ToRgb(y.view(), u.view(), v.view(), YuvRange::video, out.view(), RgbOrder::bgra),
                      Error::none);
            for (int row = 0; row < 3; ++row)
                for (int x = 0; x < 35; ++x) ASSERT_NEAR(out.view().row(row)[4 * x], c.blue, 1) << x << "," << row;
        }
    }
}

// Every kernel this CPU can run gives the bytes of the plain loops, over
// every width from 1 to 1921, both orders, both chroma layouts, both ranges
// and an odd last row. Samples are drawn from 0, 255 and noise so the
// extremes of every term are met.
TEST(YuvConvert, EveryBackToRgbKernelMatchesThePlainLoops) {
    const std::vector<yuv::RgbRowsVariant> variants = yuv::rgbRowsVariants();
    ASSERT_FALSE(variants.empty());
    // The plain loops must always be on offer and come first in the list.
    EXPECT_STREQ(variants.front().name, "plain");
    std::mt19937 rng(29);
    auto sample = [&] {
        const unsigned pick = rng() % 4;
        return static_cast<uint8_t>(pick == 0 ? 0 : pick == 1 ? 255 : rng());
    };
    constexpr int kMaxWidth = 1921;
    // The widest case reads 961 samples each of Cb and Cr, 1922 bytes in either layout, which fits
    // well within this buffer.
    std::vector<uint8_t> y0(kMaxWidth), y1(kMaxWidth), chroma(2 * kMaxWidth + 2);
    for (uint8_t& b : y0) b = sample();
    for (uint8_t& b : y1) b = sample();
    for (uint8_t& b : chroma) b = sample();
    std::vector<uint8_t> want0(4 * kMaxWidth), want1(4 * kMaxWidth), got0(4 * kMaxWidth), got1(4 * kMaxWidth);
    for (int width = 1; width <= kMaxWidth; ++width)
        for (const bool redFirst : {false, true})
            for (const int step : {1, 2})
                for (const bool oddRow : {false, true})
                    for (const yuv::RgbCoefficients* c : {&yuv::kVideoToRgb, &yuv::kFullToRgb}) {
                        const int cw = (width + 1) / 2;
                        auto run = [&](yuv::RgbRowsKernel kernel, std::vector<uint8_t>& top,
                                       std::vector<uint8_t>& bottom) {
                            // The buffers are refilled before each run and later compared over
                            // their full length, not just the width. Bytes past the end of the row
                            // must therefore still be 1, which exposes a kernel that writes too
                            // far.
                            std::fill(top.begin(), top.end(), 1);
                            std::fill(bottom.begin(), bottom.end(), 1);
                            // Starting up to 6 bytes in varies the alignment of the top luma row
                            // from width to width.
                            kernel({.yTop = y0.data() + width % 7,
                                    .yBottom = oddRow ? nullptr : y1.data(),
                                    .u = chroma.data(),
                                    .v = chroma.data() + (step == 2 ? 1 : cw),
                                    .step = step,
                                    .top = top.data(),
                                    .bottom = oddRow ? nullptr : bottom.data(),
                                    .width = std::min(width, kMaxWidth - width % 7),
                                    .redFirst = redFirst},
                                   *c);
                        };
                        run(yuv::rgbRowsPlain, want0, want1);
                        for (const yuv::RgbRowsVariant& v : variants) {
                            run(v.kernel, got0, got1);
                            // The message is built only on a mismatch, as this point is reached
                            // 30736 times for each variant.
                            if (got0 != want0 || got1 != want1)
                                FAIL() << v.name << " width " << width << " step " << step
                                       << (redFirst ? " RGBA" : " BGRA") << (oddRow ? " odd row" : "")
                                       << (c == &yuv::kVideoToRgb ? " video" : " full");
                        }
                    }
}
