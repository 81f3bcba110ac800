// SPDX-License-Identifier: GPL-3.0-or-later
// The vector row conversions give the plain loops' floats and bytes, over
// every byte value, special floats and widths that leave a tail.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/ml/TensorRows.h"

namespace velorin::ml {
namespace {

TEST(TensorRows, PicturesBecomeTheSamePlanesAsThePlainLoop) {
    std::mt19937 random(3);
    for (int width : {1, 3, 4, 7, 64, 321}) {
        SCOPED_TRACE(width);
        std::vector<uint8_t> bgra(4 * static_cast<std::size_t>(width));
        for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<uint8_t>(i < 256 ? i : random());
        std::vector<float> expected(3 * width, -1.0f), actual(3 * width, -2.0f);
        bgraRowToPlanesPlain(bgra.data(), expected.data(), expected.data() + width, expected.data() + 2 * width, width);
        bgraRowToPlanes(bgra.data(), actual.data(), actual.data() + width, actual.data() + 2 * width, width);
        EXPECT_EQ(std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)), 0);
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

TEST(TensorRows, MattesBecomeTheSameBytesAsThePlainLoop) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values{nan, -nan, inf, -inf, -0.0f, 0.0f, -1e-9f, 1.0f, 1.0001f, 2.0f, 0.5f,
                              0.5f / 255.0f, 0.49999f / 255.0f, 254.5f / 255.0f, 254.49f / 255.0f, -3.0f};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spread(-0.1f, 1.1f);
    while (values.size() < 400) values.push_back(spread(random));
    for (int width : {1, 15, 16, 17, 33, 400}) {
        SCOPED_TRACE(width);
        std::vector<uint8_t> expected(width, 7), actual(width, 9);
        unitRowToBytesPlain(values.data(), expected.data(), width);
        unitRowToBytes(values.data(), actual.data(), width);
        EXPECT_EQ(expected, actual);
    }
    std::vector<uint8_t> bytes(16);
    unitRowToBytes(values.data(), bytes.data(), 16);
    EXPECT_EQ(bytes[0], 0);    // NaN
    EXPECT_EQ(bytes[2], 255);  // infinity
    EXPECT_EQ(bytes[7], 255);  // 1.0
    EXPECT_EQ(bytes[11], 1);   // half a step rounds up
    EXPECT_EQ(bytes[12], 0);
}

}  // namespace
}  // namespace velorin::ml
