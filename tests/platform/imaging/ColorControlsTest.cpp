// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/ColorControls.h"

#include <gtest/gtest.h>

#include <array>

using namespace velorin::imaging;

namespace {
using Pixel = std::array<uint8_t, 4>;  // B, G, R, A

Pixel run(Pixel in, const ColorControls& controls) {
    Pixel out{};
    colorControlsRow(in.data(), out.data(), 1, controls);
    return out;
}
}  // namespace

TEST(ColorControls, EachControlAlone) {
    const struct {
        const char* name;
        ColorControls controls;
        Pixel in, out;
    } cases[] = {
        {"identity", {}, {10, 128, 250, 77}, {10, 128, 250, 77}},
        {"one stop doubles and clamps", {1, 0, 1, 1}, {10, 100, 200, 77}, {20, 200, 255, 77}},
        {"minus one stop halves", {1, 0, 1, -1}, {10, 100, 200, 255}, {5, 50, 100, 255}},
        // 0.2125 * 255 = 54.19 for pure red with the other two at 0.
        {"no saturation is the luminance", {0, 0, 1, 0}, {0, 0, 255, 255}, {54, 54, 54, 255}},
        {"brightness adds", {1, 0.2f, 1, 0}, {0, 100, 250, 9}, {51, 151, 255, 9}},
        {"contrast about mid-grey", {1, 0, 1.5f, 0}, {64, 128, 192, 255}, {32, 128, 224, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.in, c.controls), c.out);
    }
}

TEST(ColorControls, WholePictureInPlaceAndChecked) {
    OwnedBuffer picture = OwnedBuffer::allocate(3, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = picture.view().row(y) + 4 * x;
            p[0] = p[1] = p[2] = 60, p[3] = 200;
        }
    }
    ASSERT_EQ(colorControls(picture.view(), picture.view(), {1, 0, 1, 1}), Error::none);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const uint8_t* p = picture.view().row(y) + 4 * x;
            EXPECT_EQ((Pixel{p[0], p[1], p[2], p[3]}), (Pixel{120, 120, 120, 200}));
        }
    }
    OwnedBuffer other = OwnedBuffer::allocate(2, 2);
    EXPECT_EQ(colorControls(picture.view(), other.view(), {}), Error::bufferSizeMismatch);
    EXPECT_EQ(colorControls(Buffer{}, other.view(), {}), Error::nullPointerArgument);
}
