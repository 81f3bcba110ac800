// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/PixelRows.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velorin::screen;

// Runs the pixel row helpers on small hand-made arrays and compares the results as whole 32-bit
// words. The copy and the blend take strides in bytes, so their targets have rows wider than the
// picture, which shows up a mix-up of stride and width. The tests share no state.
TEST(PixelRows, CopySetsAlphaAndKeepsColourBytes) {
    const uint32_t src[2][3] = {{0x00112233, 0x00FFFFFF, 0x7F000000}, {0x00000000, 0x00ABCDEF, 0x00010203}};
    std::vector<uint32_t> dst(2 * 16, 0);
    // The source rows are packed at 12 bytes; the target's 64 bytes make 16 pixels, so its second
    // row starts at dst[16].
    copyRowsOpaque(reinterpret_cast<const uint8_t*>(src), sizeof src[0], reinterpret_cast<uint8_t*>(dst.data()), 64,
                   3, 2);
    EXPECT_EQ(dst[0], 0xFF112233u);
    EXPECT_EQ(dst[1], 0xFFFFFFFFu);
    EXPECT_EQ(dst[2], 0xFF000000u);
    EXPECT_EQ(dst[3], 0u);  // past the row's width: untouched
    EXPECT_EQ(dst[16], 0xFF000000u);
    EXPECT_EQ(dst[17], 0xFFABCDEFu);
    EXPECT_EQ(dst[18], 0xFF010203u);
}

TEST(PixelRows, CursorPixelsDropTheUpperHalfOfEachLong) {
    static_assert(sizeof(unsigned long) == 8, "the conversion matters where longs are 8 bytes");
    const unsigned long src[] = {0xDEADBEEF80402010ul, 0x00000000FF0000FFul, 0};
    // Starting from 1 proves that the zero pixel is really written.
    uint32_t dst[3] = {1, 1, 1};
    cursorPixelsToBGRA(src, dst, 3);
    EXPECT_EQ(dst[0], 0x80402010u);
    EXPECT_EQ(dst[1], 0xFF0000FFu);
    EXPECT_EQ(dst[2], 0u);
}

TEST(PixelRows, BlendIsPremultipliedOverAndClipped) {
    // 2x2 cursor: opaque red, transparent, half-transparent premultiplied white, opaque green.
    const uint32_t cursor[4] = {0xFFFF0000, 0x00000000, 0x80808080, 0xFF00FF00};
    struct Case {
        int x, y;
        std::vector<std::pair<int, uint32_t>> expect;  // pixel index in a 3x3 frame -> value
    };
    const uint32_t blue = 0xFF0000FF;
    // Half-transparent white over blue keeps 127/255 of the blue: 0x80 + 0x7F = 0xFF, while red
    // and green stay 0x80, giving 0xFF8080FF.
    const Case cases[] = {
        {0, 0, {{0, 0xFFFF0000}, {1, blue}, {3, 0xFF8080FF}, {4, 0xFF00FF00}, {8, blue}}},
        {2, 2, {{8, 0xFFFF0000}, {0, blue}, {7, blue}}},       // only the top-left pixel lands
        {-1, -1, {{0, 0xFF00FF00}, {1, blue}, {3, blue}}},     // only the bottom-right pixel lands
        {3, 0, {{2, blue}, {5, blue}}},                        // wholly outside
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> frame(3 * 16, blue);
        blendPremultiplied(cursor, 2, 2, reinterpret_cast<uint8_t*>(frame.data()), 64, 3, 3, c.x, c.y);
        for (const auto& [index, value] : c.expect) {
            // Index 8 is row 2, column 2, so it reads frame[34].
            EXPECT_EQ(frame[(index / 3) * 16 + index % 3], value) << "at " << c.x << "," << c.y << " pixel " << index;
        }
    }
}
