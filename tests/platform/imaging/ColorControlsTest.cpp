// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/ColorControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "platform/imaging/NoisePicture.h"

using namespace velorin::imaging;

namespace {
using Pixel = std::array<uint8_t, 4>;  // B, G, R, A

// Sends one pixel through the row function with a width of 1 and returns the result, so that a
// case can be written as two pixels.
Pixel run(Pixel in, const ColorControls& controls) {
    Pixel out{};
    colorControlsRow(in.data(), out.data(), 1, controls);
    return out;
}
}  // namespace

TEST(ColorControls, EachControlAlone) {
    const struct {
        const char* name;
        // The values in braces are saturation, brightness, contrast and exposure, in this order;
        // {1, 0, 1, 0} changes nothing.
        ColorControls controls;
        // Alpha comes out as it went in. Brightness is a share of 255, so 0.2 adds 51 and 250 is
        // clamped to 255. Contrast spreads around 127.5: (64 - 127.5) * 1.5 + 127.5 = 32.25,
        // stored as 32.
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
            // A grey pixel with another alpha: one stop takes 60 to 120, and the 200 must stay as
            // it is.
            p[0] = p[1] = p[2] = 60, p[3] = 200;
        }
    }
    // Source and destination are the same view, so a pixel has to be read before it is
    // overwritten.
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

// The row loop works eight pixels at a time; for every control setting and
// every row length (tails included) its bytes are those of the plain loop.
TEST(ColorControls, WideLoopGivesThePlainBytes) {
    // 67 pixels are eight steps of eight and a tail of three.
    const OwnedBuffer noise = velorin::imaging::test::noisePicture(67, 8, 5);
    const OwnedBuffer edges = OwnedBuffer::allocate(67, 1);
    // The ends of the byte range and its middle, where clamping and rounding are most likely to
    // differ between the two loops.
    const uint8_t levels[] = {0, 1, 2, 127, 128, 129, 254, 255};
    // Each channel walks the levels with its own stride, so the channels of a pixel differ. Pixel
    // 1 takes the indexes 3, 5, 7 and 1, which gives 127, 129, 255 and 1.
    for (int x = 0; x < 67; ++x)
        for (int c = 0; c < 4; ++c) edges.view().row(0)[4 * x + c] = levels[(x * (c + 3) + c) % 8];
    // Negative saturation and contrast are included on purpose, as they push values far outside 0
    // to 255 before the clamp.
    const ColorControls settings[] = {
        {}, {1, 0, 1, 0.5f}, {1.3f, 0.05f, 1.2f, 0.5f}, {0.001f, 0, 1, 0.5f}, {2, -0.6f, 2, 0.5f},
        {-1, 1, 4, -1.5f}, {0.5f, 0.25f, 0.1f, 2}, {3, -1, -2, 0.5f},
    };
    for (const ColorControls& controls : settings) {
        for (const OwnedBuffer* picture : std::array{&noise, &edges}) {
            const Buffer in = picture->view();
            for (int y = 0; y < in.height; ++y)
                for (int width : {1, 7, 8, 9, 16, 67}) {
                    // Both arrays start at zero and are compared whole, so a wide loop that writes
                    // past a short width is noticed too.
                    std::array<uint8_t, 4 * 67> wide{}, plain{};
                    colorControlsRow(in.row(y), wide.data(), width, controls);
                    colorControlsRowPlain(in.row(y), plain.data(), width, controls);
                    ASSERT_EQ(wide, plain) << "width " << width << " row " << y << " s " << controls.saturation;
                }
            // In place over the whole picture, too.
            OwnedBuffer copy = OwnedBuffer::allocate(in.width, in.height);
            // Works on a copy because the in-place call overwrites its input, while the source
            // picture is still needed for the comparison and for the next settings.
            for (int y = 0; y < in.height; ++y) std::copy(in.row(y), in.row(y) + 4 * in.width, copy.view().row(y));
            ASSERT_EQ(colorControls(copy.view(), copy.view(), controls), Error::none);
            for (int y = 0; y < in.height; ++y) {
                std::array<uint8_t, 4 * 67> plain{};
                colorControlsRowPlain(in.row(y), plain.data(), in.width, controls);
                ASSERT_TRUE(std::equal(plain.begin(), plain.end(), copy.view().row(y))) << "in place, row " << y;
            }
        }
    }
}
