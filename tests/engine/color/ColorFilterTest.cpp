// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/color/ColorFilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velorin {
namespace {

// The documented arithmetic in double precision: results may differ from the
// single-precision filter by one level at rounding edges, never more.
uint8_t reference(double c, double l, ColorValues v) {
    // A zero field counts as not set, so saturation and contrast fall back to 1, which leaves
    // their steps in the formula without effect.
    const double s = v.saturation != 0 ? v.saturation : 1.0;
    const double b = v.brightness != 0 ? v.brightness : 0.0;
    const double k = v.contrast != 0 ? v.contrast : 1.0;
    const double mixed = l * (1 - s) + c * s;
    // The order matters: brightness is added first, contrast then scales around 0.5, and the
    // exposure factor comes last. With all values zero a byte of 40 gives 40 / 255 * 1.4142 * 255
    // = 56.57.
    const double out = ((mixed + b - 0.5) * k + 0.5) * std::sqrt(2.0);
    // Adding 0.5 before floor rounds to the nearest level, so 56.57 becomes 57. The clamp has to
    // come before the cast, because converting a double outside the byte range is undefined.
    return uint8_t(std::clamp(std::floor(out * 255 + 0.5), 0.0, 255.0));
}

media::PixelBufferRef frameOf(const std::vector<std::array<uint8_t, 4>>& pixels) {
    auto buffer = media::PixelBuffer::create(int(pixels.size()), 2, media::PixelFormat::BGRA);
    // Both rows get the same pixels. The second is reached through bytesPerRow, since a row may be
    // longer than its pixels.
    for (int y = 0; y < 2; ++y)
        for (std::size_t x = 0; x < pixels.size(); ++x)
            std::copy(pixels[x].begin(), pixels[x].end(), buffer->baseAddress() + y * buffer->bytesPerRow() + 4 * x);
    return buffer;
}

TEST(ColorFilter, MatchesTheArithmeticForATableOfValues) {
    std::vector<std::array<uint8_t, 4>> pixels;
    for (int i = 0; i < 64; ++i)
        pixels.push_back({uint8_t(i * 4), uint8_t(255 - i * 3), uint8_t((i * 37) % 256), 255});
    auto input = frameOf(pixels);
    const ColorValues cases[] = {
        {0, 0, 0}, {0, 1, 0}, {0.4f, 0, 0}, {-0.6f, 0, 0}, {0, 2, 0}, {0, 0.2f, 0},
        {0, 0, 0.02f}, {0, 0, 2}, {-0.2f, 1.5f, 0.5f}, {1, 2, 2},
    };
    ColorFilter filter;
    for (const auto& v : cases) {
        auto out = filter.apply(input, v);
        ASSERT_TRUE(out);
        // One input serves all cases, so the filter has to write into another buffer or later
        // cases would start from filtered pixels.
        ASSERT_NE(out, input);
        for (int y = 0; y < 2; ++y)
            for (std::size_t x = 0; x < pixels.size(); ++x) {
                const auto& p = pixels[x];
                // Bytes lie as blue, green, red, so p[2] takes the red weight. The weights add up
                // to 1, which leaves greys unchanged by saturation.
                const double l = 0.2125 * p[2] / 255 + 0.7154 * p[1] / 255 + 0.0721 * p[0] / 255;
                const uint8_t* q = out->baseAddress() + y * out->bytesPerRow() + 4 * x;
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(q[c], reference(p[c] / 255.0, l, v), 1)
                        << "b=" << v.brightness << " c=" << v.contrast << " s=" << v.saturation << " x=" << x;
                ASSERT_EQ(q[3], p[3]);
            }
    }
}

TEST(ColorFilter, DefaultsStandInForZeroValues) {
    auto input = frameOf({{40, 90, 200, 255}, {100, 100, 100, 128}, {250, 250, 250, 255}});
    ColorFilter filter;
    // All zero still applies the exposure of +0.5 EV.
    auto exposed = filter.apply(input, {0, 0, 0});
    const uint8_t* e = exposed->baseAddress();
    EXPECT_EQ(e[0], 57);   // 40 * 2^0.5 = 56.57
    EXPECT_EQ(e[2], 255);  // 200 * 2^0.5 clamps
    EXPECT_EQ(e[4], 141);
    EXPECT_EQ(e[7], 128);  // alpha kept
    EXPECT_EQ(e[8], 255);
    // A contrast of 1 equals an untouched contrast.
    auto contrastOne = filter.apply(input, {0, 1, 0});
    EXPECT_TRUE(std::equal(e, e + 12, contrastOne->baseAddress()));
    // Saturation 0 is untouched: colour stays; a small saturation greys it.
    auto kept = filter.apply(input, {0, 0, 0});
    EXPECT_NE(kept->baseAddress()[0], kept->baseAddress()[2]);
    // 0.001 is not zero and so is really applied: the first pixel's channels all land near its
    // luma, 109.8 * 1.4142, about 155.
    auto grey = filter.apply(input, {0, 0, 0.001f});
    EXPECT_NEAR(grey->baseAddress()[0], grey->baseAddress()[2], 1);
    EXPECT_NEAR(grey->baseAddress()[1], grey->baseAddress()[2], 1);
}

TEST(ColorFilter, RefusesWhatIsNotBgra) {
    ColorFilter filter;
    // A null or NV12 input gives a null result, not the input handed back, so callers have to
    // check what they get.
    EXPECT_FALSE(filter.apply(nullptr, {0, 1, 0}));
    EXPECT_FALSE(filter.apply(media::PixelBuffer::create(8, 8, media::PixelFormat::NV12), {0, 1, 0}));
}

}  // namespace
}  // namespace velorin
