// SPDX-License-Identifier: GPL-3.0-or-later
// The hue picture under the chroma-key ring: the hue the key measures at a
// point of the wheel is the fraction of the turn the ring draws there.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/color/ChromaKeyCube.h"
#include "platform/bundle/Bundle.h"
#include "platform/imaging/ImageFile.h"

namespace velorin {
namespace {

TEST(HueWheelTest, TheKeysHueFollowsTheAngleCounterClockwise) {
    const auto path = bundle::pathForResource("images/hsv", "png");
    ASSERT_TRUE(path);
    const auto wheel = imaging::readImageFile(*path);
    ASSERT_TRUE(wheel);
    EXPECT_EQ(wheel->width(), 424);
    EXPECT_EQ(wheel->height(), 370);
    ASSERT_EQ(wheel->layout(), imaging::ImageLayout::bgra);
    // The ring's radius 82 points is 164 pixels of the picture, drawn at twice
    // the board's size; sample a little inside and outside it.
    for (double radius : {120.0, 164.0}) {
        for (int step = 0; step < 12; ++step) {
            const double fraction = step / 12.0 + 1.0 / 48;
            const double angle = fraction * 2 * M_PI;
            const int x = int(std::lround(200 + radius * std::cos(angle)));
            const int y = int(std::lround(186 - radius * std::sin(angle)));
            const uint8_t* p = wheel->data() + y * wheel->rowBytes() + 4 * x;
            EXPECT_EQ(p[3], 255) << step;
            const double hue = ChromaKeyCube::hue(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0);
            EXPECT_NEAR(hue, fraction, 0.01) << "step " << step << " radius " << radius;
        }
    }
    // Outside the disc the picture is clear.
    EXPECT_EQ(wheel->data()[3], 0);
}

}  // namespace
}  // namespace velorin
