// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/log/Log.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/tools/GradientValueSlider.h"
#include "ui/tools/IntValueSlider.h"

using namespace velorin::ui;
using namespace velorin::testing;

namespace {

// Checks a slider dressed with a gradient track, first over a double and then over a whole number.
// The slider holds no value of its own here: a binding reads the test's variable and writes back
// to it, and each write is also recorded. Mouse events go in at computed positions, and the
// results are read from the variable or from a grabbed image. With a width of 208 and a thumb of
// 16, the value v has its thumb centre at 8 + 1.92 v.
struct Dressed {
    double value;
    std::vector<double> writes;
    ValueSlider* slider;

    // The binding's functions capture this, so the object must stay where it was built. The
    // dressing returns the slider to use from then on, and that pointer is the one kept.
    explicit Dressed(double start, const char* leading = "282828", const char* trailing = "FFFFFF")
        : value(start) {
        slider = gradientValueSlider(new ValueSlider(Binding<double>{[this] { return value; },
                                                                     [this](const double& v) {
                                                                         value = v;
                                                                         writes.push_back(v);
                                                                     }},
                                                     {0, 100}, 1),
                                     leading, trailing);
        // The height asked for is 44 on purpose: the dressing holds the slider at its own height,
        // which the first test reads as 24.
        slider->resize(208, 44);
    }
    // The slider has no parent widget, so it is deleted here, while the variables its binding uses
    // still exist.
    ~Dressed() { delete slider; }
    // Thumb 16 wide: centres travel from 8 to 200.
    double thumbX() const { return 8 + 192 * value / 100; }
};

}  // namespace

TEST(GradientValueSliderTest, IsTwentyFourHighAndTheTrackTakesPresses) {
    Dressed d(20);
    EXPECT_EQ(d.slider->height(), 24);
    // The track is 4 high around y = 12; a press on it away from the thumb.
    mousePress(d.slider, {8 + 192 * 0.75, 12});
    // The press is at x = 152, which is (152 - 8) / 192 = 75 percent of the travel. The thumb
    // stood at 20, so the value has jumped to the pointer.
    mouseRelease(d.slider, {8 + 192 * 0.75, 12});
    EXPECT_EQ(d.value, 75);
    // The drag offset exists only during a drag, so it has to be empty after the release.
    EXPECT_FALSE(d.slider->dragOffset().has_value());
}

TEST(GradientValueSliderTest, TrackIsTheGradientWithoutFill) {
    Dressed d(50);
    const QImage image = grabImage(d.slider);
    EXPECT_TRUE(near(pixel(image, {1, 12}), QColor(0x28, 0x28, 0x28), 5));
    EXPECT_TRUE(near(pixel(image, {206, 12}), QColor(0xFF, 0xFF, 0xFF), 5));
    const QColor accent = QD_Color::qd_brand();
    for (int x = 0; x < 208; ++x) {
        // The thumb's centre is at 104 for the value 50. Leaving out less than 12 to each side
        // skips the thumb and its edge, and the rest of the row must be free of the accent colour
        // that a filled part would show.
        if (std::abs(x - d.thumbX()) < 12) continue;
        EXPECT_FALSE(near(pixel(image, {x, 12}), accent, 40)) << x;
    }
}

TEST(GradientValueSliderTest, CustomThumbLightensUnderThePointerOnly) {
    Dressed d(50);
    const QColor idle(0x61, 0x61, 0x61), lit(0xBC, 0xBC, 0xBC);
    // Grabs a new image and follows the thumb, so it also works after a drag has moved it.
    auto centre = [&] { return pixel(grabImage(d.slider), QPoint(int(d.thumbX()), 12)); };
    EXPECT_TRUE(near(centre(), idle));
    mouseEnter(d.slider, {d.thumbX(), 12});
    EXPECT_TRUE(near(centre(), lit));
    // Pressing and dragging leave it as it is.
    const double x0 = d.thumbX();
    mousePress(d.slider, {x0, 12});
    EXPECT_TRUE(near(centre(), lit));
    mouseMove(d.slider, {x0 + 30, 12});
    // 30 points are 30 / 192 of the range, about 16, so the value goes from 50 to about 66.
    EXPECT_GT(d.value, 60);
    EXPECT_TRUE(near(centre(), lit));
    mouseRelease(d.slider, {x0 + 30, 12});
    mouseLeave(d.slider);
    EXPECT_TRUE(near(centre(), idle));
    // Not hovered when the press began: the drag does not light it.
    const double x1 = d.thumbX();
    // The pointer left before this press and no enter event follows, so the thumb has to keep its
    // idle colour through the drag.
    mousePress(d.slider, {x1, 12});
    mouseMove(d.slider, {x1 - 40, 12});
    EXPECT_TRUE(near(centre(), idle));
    mouseRelease(d.slider, {x1 - 40, 12});
}

TEST(GradientValueSliderTest, UnreadableColourTextDrawsMidGreyAndLogsOnce) {
    // Set up before the slider exists, so a message is counted whether it comes from building or
    // from drawing.
    velorin::log::Capture capture;
    velorin::log::setEcho(false);
    // The value 100 puts the thumb at x = 200, well away from the left end that is sampled below.
    Dressed d(100, "not a colour", "FFFFFF");
    const QImage image = grabImage(d.slider);
    velorin::log::setEcho(true);
    EXPECT_EQ(capture.countContaining("unreadable colour text"), 1u);
    EXPECT_TRUE(near(pixel(image, {1, 12}), QColor(128, 128, 128), 5));
}

// The int binding sits under the same gradient dressing, so both layers are tested together.
TEST(IntValueSliderTest, WritesWholeNumbersInsideTheBounds) {
    int setting = 0;
    std::vector<int> writes;
    std::unique_ptr<ValueSlider> slider(gradientValueSlider(
        intValueSlider(Binding<int>{[&] { return setting; },
                                    [&](const int& v) {
                                        setting = v;
                                        writes.push_back(v);
                                    }},
                       {0, 100}, 1, {}),
        "282828", "FFFFFF"));
    slider->resize(208, 24);
    // Takes hold of the thumb at its centre for the value 0, so during the drag the thumb's centre
    // is where the pointer is.
    mousePress(slider.get(), {8, 12});
    // Each step is about 0.19 of a value, so several positions fall on one whole number and both
    // sides of each rounding edge are tried. The drag ends at 260, past the travel's end at 200.
    for (double x = 8; x <= 260; x += 0.37) {
        mouseMove(slider.get(), {x, 12});
        // Exactly the grid point under the pointer, no truncation slip.
        EXPECT_EQ(setting, int(std::round(std::clamp((x - 8) / 192 * 100, 0.0, 100.0)))) << x;
    }
    mouseRelease(slider.get(), {260, 12});
    EXPECT_EQ(setting, 100);
    // Looks at the recorded writes, so a value outside the bounds is found even if a later write
    // replaced it before the check in the loop.
    for (int v : writes) EXPECT_TRUE(v >= 0 && v <= 100) << v;
}
