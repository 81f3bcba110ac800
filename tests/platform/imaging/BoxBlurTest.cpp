// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/BoxBlur.h"

#include <gtest/gtest.h>

#include "platform/imaging/BoxRows.h"
#include "platform/imaging/NoisePicture.h"

#include <algorithm>
#include <random>
#include <vector>

using namespace velorin::imaging;

namespace {
// The n x n mean of every pixel with edges extended, straight from the definition.
OwnedBuffer referenceBlur(const Buffer& src, int n) {
    OwnedBuffer out = OwnedBuffer::allocate(src.width, src.height);
    // For odd n the window runs from -r to r, which is n positions: n = 5 gives r = 2 and the
    // offsets -2 to 2.
    const int r = n / 2;
    const uint32_t d = static_cast<uint32_t>(n * n);
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (int dy = -r; dy <= r; ++dy) {
                    for (int dx = -r; dx <= r; ++dx) {
                        // Clamping repeats the edge pixels, also when the kernel is larger than
                        // the picture. With 5 rows and n = 11, the window of row 0 counts row 0
                        // six times, rows 1 to 3 once and row 4 twice, 11 in all.
                        const int sy = std::clamp(y + dy, 0, src.height - 1);
                        const int sx = std::clamp(x + dx, 0, src.width - 1);
                        sum += src.row(sy)[4 * sx + c];
                    }
                }
                // Adding d / 2 rounds to nearest. For n = 3, d is 9 and the half is 4: a sum of 13
                // gives 17 / 9 = 1, a sum of 14 gives 18 / 9 = 2. Since d is odd there are no
                // ties.
                out.view().row(y)[4 * x + c] = static_cast<uint8_t>((sum + d / 2) / d);
            }
        }
    }
    return out;
}

// The earlier way, kept to check the current one on large pictures: column
// sums, a prefix sum along each row of them, and a single-precision quotient
// corrected with the exact remainder.
OwnedBuffer prefixSumBlur(const Buffer& src, int n) {
    OwnedBuffer out = OwnedBuffer::allocate(src.width, src.height);
    const int w = src.width, h = src.height, r = n / 2;
    const int32_t d = n * n;
    const float inverse = 1.0f / static_cast<float>(d);
    std::vector<uint32_t> colsum(4 * static_cast<std::size_t>(w), 0);
    // One zero pixel in front, then one running total for each column of the row extended by r on
    // both sides: w = 9 and n = 3 need 12 pixels. The leading zero is never overwritten.
    std::vector<uint32_t> prefix(4 * (static_cast<std::size_t>(w) + 2 * r + 1), 0);
    auto clampRow = [h](int y) { return std::clamp(y, 0, h - 1); };
    // Sums the window of row 0, in which the rows above the picture count as row 0 again. The loop
    // over y relies on this start and only slides the sums from here.
    for (int k = -r; k <= r; ++k)
        for (int i = 0; i < 4 * w; ++i) colsum[i] += src.row(clampRow(k))[i];
    for (int y = 0; y < h; ++y) {
        for (int j = 0; j < w + 2 * r; ++j)
            for (int c = 0; c < 4; ++c)
                prefix[4 * (j + 1) + c] = prefix[4 * j + c] + colsum[4 * std::clamp(j - r, 0, w - 1) + c];
        for (int i = 0; i < 4 * w; ++i) {
            // The difference of two totals n pixels apart is the sum over the columns x - r to x +
            // r. It is at most 255 * d, for n = 1023 that is 266864895, so it fits a signed 32-bit
            // number.
            const int32_t x = static_cast<int32_t>(prefix[i + 4 * n] - prefix[i]) + d / 2;
            int32_t q = static_cast<int32_t>(static_cast<float>(x) * inverse);
            const int32_t rest = x - q * d;
            // The float quotient may be one off, and the remainder tells which way. With d = 9 and
            // x = 17, an estimate of 2 leaves -1 and drops to 1, while an estimate of 0 leaves 17
            // and rises to 1.
            q += (rest >= d) - (rest < 0);
            out.view().row(y)[i] = static_cast<uint8_t>(q);
        }
        // Moves the window down one row: the row entering at the bottom is added and the one
        // leaving at the top is taken away, both clamped. For n = 3 the step from row 0 to row 1
        // adds row 2 and drops row 0, which stood in for row -1. A wrap in the unsigned difference
        // cancels out in the sum.
        if (y + 1 < h)
            for (int i = 0; i < 4 * w; ++i)
                colsum[i] += static_cast<uint32_t>(src.row(clampRow(y + r + 1))[i]) - src.row(clampRow(y - r))[i];
    }
    return out;
}

using test::noisePicture;
}  // namespace

TEST(BoxBlur, MatchesTheDirectMeanWithExtendedEdges) {
    struct Case {
        int width, height, n;
    } const cases[] = {{9, 7, 3}, {13, 11, 5}, {7, 5, 11}, {1, 1, 3}, {2, 9, 7}, {17, 3, 51}, {33, 21, 9}, {3, 9, 259}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " n=" << c.n);
        // The seed comes from the case's own numbers, so a failing case can be repeated with the
        // same picture.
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
    // The mean of all-white is exactly 255. Here d is 10201 and the sum 2601255, so a quotient one
    // too low would show as 254 and one too high would not fit a byte.
    ASSERT_EQ(boxBlur(white.view(), dst.view(), 101), Error::none);
    EXPECT_TRUE(std::all_of(dst.view().row(0), dst.view().row(0) + 160, [](uint8_t v) { return v == 255; }));
    ASSERT_EQ(boxBlur(white.view(), dst.view(), 1), Error::none);  // a copy

    EXPECT_EQ(boxBlur(white.view(), dst.view(), 4), Error::invalidKernelSize);
    EXPECT_EQ(boxBlur(white.view(), dst.view(), 0), Error::invalidKernelSize);
    // Adding 2 keeps the parity of the limit, so the size is what is being tested.
    EXPECT_EQ(boxBlur(white.view(), dst.view(), kMaxBoxKernelSize + 2), Error::invalidKernelSize);
    OwnedBuffer small = OwnedBuffer::allocate(4, 4);
    EXPECT_EQ(boxBlur(white.view(), small.view(), 3), Error::bufferSizeMismatch);
    EXPECT_EQ(boxBlur(Buffer{}, small.view(), 3), Error::nullPointerArgument);
}

TEST(BoxBlur, FullHdNoiseMatchesThePrefixSumWayForSmallAndLargeKernels) {
    // 259 and 1023 take 32-bit column sums and the 64-bit divide; 1023 is
    // taller than the picture.
    const OwnedBuffer src = noisePicture(1920, 1080, 11);
    OwnedBuffer dst = OwnedBuffer::allocate(1920, 1080);
    // 257 and 259 lie on either side of the 16-bit column sum: 255 * 257 = 65535 just fits, 255 *
    // 259 = 66045 does not.
    for (int n : {3, 51, 101, 257, 259, 1023}) {
        SCOPED_TRACE(testing::Message() << "n=" << n);
        ASSERT_EQ(boxBlur(src.view(), dst.view(), n), Error::none);
        // The direct mean would read over a million bytes for each output byte at n = 1023, so the
        // large picture is compared with the prefix sums.
        const OwnedBuffer want = prefixSumBlur(src.view(), n);
        for (int y = 0; y < 1080; ++y)
            ASSERT_TRUE(std::equal(dst.view().row(y), dst.view().row(y) + 4 * 1920, want.view().row(y))) << y;
    }
}

TEST(BoxBlur, DivisorIsExactForEveryReachableSum) {
    // Single precision for n up to 255 save 227, the 64-bit multiply and shift
    // for the rest.
    struct Case {
        int n;
        bool singlePrecision;
    } const cases[] = {{3, true},    {5, true},     {51, true},    {101, true},   {225, true},
                       {227, false}, {255, true},   {257, false},  {259, false},  {401, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n=" << c.n);
        const BoxDivisor div = BoxDivisor::forKernel(c.n);
        const uint32_t d = static_cast<uint32_t>(c.n * c.n);
        EXPECT_EQ(div.half, d / 2);
        // The largest numerator that can occur: an all-white window plus the rounding half. For n
        // = 3 that is 255 * 9 + 4 = 2299.
        EXPECT_EQ(div.limit, 255 * d + d / 2);
        // A positive inverse marks a divisor that uses single precision; otherwise it has to be
        // zero or less.
        EXPECT_EQ(div.inverse > 0.0f, c.singlePrecision);
        uint32_t wrong = 0;
        // Tries every numerator up to the limit, about 41 million for n = 401. Mismatches are
        // counted and checked once, which keeps an assertion out of this loop.
        for (uint32_t y = 0; y <= div.limit; ++y) wrong += div(y) != y / d;
        EXPECT_EQ(wrong, 0u);
    }
    for (int n = 3; n <= kMaxBoxKernelSize; n += 2) {  // every kernel gets a divisor
        const BoxDivisor div = BoxDivisor::forKernel(n);
        const uint32_t d = static_cast<uint32_t>(n * n);
        ASSERT_TRUE(div.inverse > 0.0f || div.shift > 0) << n;
        // Only the two ends of the top step are tried here, since a full run for each kernel would
        // take too long. For n = 3, 2299 / 9 gives 255 and 2294 / 9 gives 254.
        ASSERT_EQ(div(div.limit), 255u) << n;
        ASSERT_EQ(div(255 * d - 1), 254u) << n;
    }
}

// The vector rows (where this CPU has them) and the plain loops both give the
// prefix-sum result, over widths around the vector step of eight pixels.
TEST(BoxBlur, VectorRowsAndPlainLoopsAgree) {
    struct Case {
        // Widths 8 and 16 are whole vector steps; 9, 17 and 33 leave one pixel over, 250 leaves
        // two and 15 leaves seven.
        int width, height, n;
    } const cases[] = {{8, 5, 3}, {9, 4, 51}, {15, 6, 5}, {16, 3, 101}, {17, 7, 255}, {33, 5, 9}, {250, 4, 257}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " n=" << c.n);
        const OwnedBuffer src = noisePicture(c.width, c.height, static_cast<unsigned>(c.width + c.n));
        const OwnedBuffer want = prefixSumBlur(src.view(), c.n);
        OwnedBuffer fast = OwnedBuffer::allocate(c.width, c.height), plain = OwnedBuffer::allocate(c.width, c.height);
        ASSERT_EQ(boxBlur(src.view(), fast.view(), c.n), Error::none);
        ASSERT_EQ(box::boxBlurPlain(src.view(), plain.view(), c.n), Error::none);
        for (int y = 0; y < c.height; ++y) {
            // Both results are held against the prefix sums and not against each other, so a
            // failure names the side that is wrong.
            ASSERT_TRUE(std::equal(fast.view().row(y), fast.view().row(y) + 4 * c.width, want.view().row(y))) << y;
            ASSERT_TRUE(std::equal(plain.view().row(y), plain.view().row(y) + 4 * c.width, want.view().row(y))) << y;
        }
    }
}

// Bands of rows, each started on its own (in any order, down to bands of one
// row), give the whole blur's bytes: on the 16-bit and 32-bit column sums,
// kernels wider and taller than the picture, and the one-pixel kernel.
TEST(BoxBlur, RowsInBandsGiveTheWholeBlur) {
    struct Case {
        int width, height, n, bandRows;
    } const cases[] = {{1920, 1080, 11, 90}, {37, 23, 5, 1}, {37, 23, 5, 7},    {8, 3, 51, 2},
                       {17, 9, 301, 4},      {1, 1, 3, 1},   {33, 16, 1, 5},    {250, 31, 101, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " n=" << c.n << " rows=" << c.bandRows);
        const OwnedBuffer src = noisePicture(c.width, c.height, static_cast<unsigned>(c.height + c.n));
        OwnedBuffer whole = OwnedBuffer::allocate(c.width, c.height), banded = OwnedBuffer::allocate(c.width, c.height);
        ASSERT_EQ(boxBlur(src.view(), whole.view(), c.n), Error::none);
        // Starts with the last band and works upwards, so no band can build on sums left by the
        // one above it. With 23 rows in bands of 7 the starts are 21, 14, 7 and 0, and the first
        // band has only two rows.
        for (int first = (c.height - 1) / c.bandRows * c.bandRows; first >= 0; first -= c.bandRows)
            ASSERT_EQ(boxBlurRows(src.view(), banded.view(), c.n, first, std::min(first + c.bandRows, c.height)),
                      Error::none);
        for (int y = 0; y < c.height; ++y)
            ASSERT_TRUE(std::equal(banded.view().row(y), banded.view().row(y) + 4 * c.width, whole.view().row(y))) << y;
    }
    const OwnedBuffer src = noisePicture(8, 4, 1);
    OwnedBuffer dst = OwnedBuffer::allocate(8, 4);
    // The end row is exclusive and may not pass the height of 4. A reversed range is refused as
    // well, while the empty range 2 to 2 below is accepted and does nothing wrong.
    EXPECT_EQ(boxBlurRows(src.view(), dst.view(), 3, 2, 5), Error::invalidParameter);
    EXPECT_EQ(boxBlurRows(src.view(), dst.view(), 3, 3, 2), Error::invalidParameter);
    EXPECT_EQ(boxBlurRows(src.view(), dst.view(), 4, 0, 4), Error::invalidKernelSize);
    EXPECT_EQ(boxBlurRows(src.view(), dst.view(), 3, 2, 2), Error::none);
}
