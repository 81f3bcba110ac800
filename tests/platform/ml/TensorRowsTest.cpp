// SPDX-License-Identifier: GPL-3.0-or-later
// The vector row conversions give the plain loops' floats and bytes, over
// every byte value, special floats and widths that leave a tail.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/ml/LinearTaps.h"
#include "platform/ml/TensorRows.h"

namespace velorin::ml {
namespace {

// Runs each row conversion twice on the same input, through the Plain function and through its
// counterpart, and demands identical output. The two output buffers start with different fill
// values, so an element left unwritten shows up as a difference. Float rows are compared with
// memcmp, which also tells 0.0 from -0.0. The random seeds are fixed, so a failure repeats.
TEST(TensorRows, PicturesBecomeTheSamePlanesAsThePlainLoop) {
    std::mt19937 random(3);
    for (int width : {1, 3, 4, 7, 64, 321}) {
        SCOPED_TRACE(width);
        std::vector<uint8_t> bgra(4 * static_cast<std::size_t>(width));
        // The first 256 bytes count from 0 to 255, so a row of 64 pixels or more holds every byte
        // value; past that the bytes are random.
        for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<uint8_t>(i < 256 ? i : random());
        std::vector<float> expected(3 * width, -1.0f), actual(3 * width, -2.0f);
        bgraRowToPlanesPlain(bgra.data(), expected.data(), expected.data() + width, expected.data() + 2 * width, width);
        bgraRowToPlanes(bgra.data(), actual.data(), actual.data() + width, actual.data() + 2 * width, width);
        EXPECT_EQ(std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)), 0);
        // Compared with the source itself, to catch a channel order that both conversions got
        // wrong alike: bgra[2] is 2 here, so the first float must be 2 / 255.
        EXPECT_EQ(actual[0], bgra[2] / 255.0f);  // red plane first
    }
}

TEST(TensorRows, GuidedMatteRowsAreThePlainLoopsFloats) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-3.0f, 3.0f);
    for (int width : {1, 3, 4, 9, 321}) {
        SCOPED_TRACE(width);
        std::vector<uint8_t> bgra(4 * static_cast<std::size_t>(width));
        for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<uint8_t>(i < 256 ? 255 - i : random());
        // One buffer holds the four coefficient rows end to end, each width floats long.
        std::vector<float> coefficients(4 * static_cast<std::size_t>(width));
        for (auto& v : coefficients) v = spread(random);
        const float* c = coefficients.data();
        std::vector<float> expected(width, -1.0f), actual(width, -2.0f);
        for (float down : {0.0f, 0.375f, 1.0f}) {
            guidedMatteRowPlain(bgra.data(), c, c + width, c + 2 * width, c + 3 * width, down, expected.data(), width);
            guidedMatteRow(bgra.data(), c, c + width, c + 2 * width, c + 3 * width, down, actual.data(), width);
            EXPECT_EQ(std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)), 0);
        }
    }
}

// Enlargements by about four (the guided coefficients'), by little (eight
// outputs that reach past eight inputs), the same size, and a reduction.
TEST(TensorRows, EnlargedRowsAreThePlainLoopsFloats) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> spread(-3.0f, 3.0f);
    // At 100 to 110 the centres of eight neighbouring outputs span 7 * 100 / 110 = 6.4 inputs. If
    // the first lies at 0.7, the last lies at 7.1 and also needs input 8, the ninth.
    const struct {
        int from, to;
    } sizes[] = {{318, 1280}, {3, 17}, {100, 110}, {40, 40}, {50, 20}, {1, 9}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.from) + " to " + std::to_string(size.to));
        std::vector<float> source(static_cast<std::size_t>(size.from));
        for (auto& v : source) v = spread(random);
        const LinearTaps columns = LinearTaps::make(size.from, size.to);
        std::vector<float> expected(size.to, -1.0f), actual(size.to, -2.0f);
        enlargedRowPlain(source.data(), columns, expected.data(), size.to);
        // This call is also told the source's length, which the plain loop does without.
        enlargedRow(source.data(), size.from, columns, actual.data(), size.to);
        EXPECT_EQ(std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)), 0);
    }
}

TEST(TensorRows, MattesBecomeTheSameBytesAsThePlainLoop) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The checks at the end of the test address these values by index, so further ones belong
    // behind them.
    std::vector<float> values{nan, -nan, inf, -inf, -0.0f, 0.0f, -1e-9f, 1.0f, 1.0001f, 2.0f, 0.5f,
                              0.5f / 255.0f, 0.49999f / 255.0f, 254.5f / 255.0f, 254.49f / 255.0f, -3.0f};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spread(-0.1f, 1.1f);
    while (values.size() < 400) values.push_back(spread(random));
    // Widths just below, at and above multiples of 16 give rows with and without a remainder; 400
    // takes in all the values.
    for (int width : {1, 15, 16, 17, 33, 63, 400}) {
        SCOPED_TRACE(width);
        std::vector<uint8_t> expected(width, 7), actual(width, 9);
        unitRowToBytesPlain(values.data(), expected.data(), width);
        unitRowToBytes(values.data(), actual.data(), width);
        EXPECT_EQ(expected, actual);
    }
    // The comparison above would pass if both loops erred alike, so a few bytes are also checked
    // against fixed results.
    std::vector<uint8_t> bytes(16);
    unitRowToBytes(values.data(), bytes.data(), 16);
    EXPECT_EQ(bytes[0], 0);    // NaN
    EXPECT_EQ(bytes[2], 255);  // infinity
    EXPECT_EQ(bytes[7], 255);  // 1.0
    EXPECT_EQ(bytes[11], 1);   // half a step rounds up
    // 0.49999 / 255 is just under half a step, so it goes down to 0.
    EXPECT_EQ(bytes[12], 0);
}

}  // namespace
}  // namespace velorin::ml
