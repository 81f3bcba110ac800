// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/ui/support/UiTestSupport.h"
#include "ui/sliders/PointSlider.h"
#include "ui/sliders/RectangularPointSliderStyle.h"

using namespace velorin::ui;
using namespace velorin::testing;

namespace {

// A 200 x 200 point slider over 0...100 on both axes, step 1; logs editing
// and writes ("x 58", "y 79").
struct LoggedPoint {
    // The values and the log are declared before the slider, so they outlive it on destruction.
    // The slider's callbacks hold `this` and pointers to `x` and `y`, which means a LoggedPoint
    // must stay at the address where it was built.
    double x, y;
    std::vector<std::string> log;
    std::unique_ptr<PointSlider> slider;

    LoggedPoint(double x0, double y0, PointSliderOptions options = PointSliderOptions::defaultOptions)
        : x(x0), y(y0) {
        // Makes the setter for one axis: it stores the value, then logs it with the axis name.
        // `int(v)` drops any fraction, which suits the whole values of step 1.
        auto write = [this](const char* axis, double* target) {
            return [this, axis, target](const double& v) {
                *target = v;
                log.push_back(std::string(axis) + " " + std::to_string(int(v)));
            };
        };
        slider = std::make_unique<PointSlider>(Binding<double>{[this] { return x; }, write("x", &x)}, Bounds{0, 100},
                                               1.0, Binding<double>{[this] { return y; }, write("y", &y)},
                                               Bounds{0, 100}, 1.0,
                                               [this](bool editing) { log.push_back(editing ? "true" : "false"); });
        // With no options the slider is left to find its style by itself; a style is set on it
        // only to carry options.
        if (!options.isEmpty())
            setPointSliderStyle(slider.get(), std::make_shared<RectangularPointSliderStyle>(
                                                  nullptr, nullptr, defaultThumbSize, defaultThumbInteractiveSize,
                                                  options));
        slider->resize(200, 200);
    }

    // Asks the style for the thumb's centre at the current values, so it follows a drag. The style
    // must be a rectangular one.
    QPointF centre() const {
        auto style = std::dynamic_pointer_cast<const RectangularPointSliderStyle>(slider->style());
        return style->thumbCentre(slider->configuration(), QSizeF(slider->size()));
    }
};

using Log = std::vector<std::string>;

}  // namespace

// The 27-point thumb leaves 173 points of travel in 200. For 58 the centre is 13.5 + 0.58 * 173 =
// 113.84; y grows upwards, so 79 gives 13.5 + 0.21 * 173 = 49.83.
TEST(PointSliderTest, ThumbDragStartsAfterTenAndKeepsTheGrabPoint) {
    LoggedPoint s(58, 79);
    const QPointF c = s.centre();
    EXPECT_NEAR(c.x(), 113.84, 1e-9);
    EXPECT_NEAR(c.y(), 49.83, 1e-9);
    const QPointF grab = c + QPointF(5, -4);
    mousePress(s.slider.get(), grab);
    // A diagonal of (6, 6) is about 8.5 points long, short of 10. The first step of the next drag,
    // (-9, 7), is about 11.4 and starts it.
    mouseMove(s.slider.get(), grab + QPointF(6, 6));
    mouseRelease(s.slider.get(), grab + QPointF(6, 6));
    EXPECT_TRUE(s.log.empty()) << "a move under 10 calls nothing";

    mousePress(s.slider.get(), grab);
    for (int k = 1; k <= 6; ++k) {
        const QPointF at = grab + QPointF(-9 * k, 7 * k);
        mouseMove(s.slider.get(), at);
        // One grid step is 1.73 points on each axis.
        EXPECT_NEAR(s.centre().x(), at.x() - 5, 0.87) << k;
        EXPECT_NEAR(s.centre().y(), at.y() + 4, 0.87) << k;
    }
    mouseRelease(s.slider.get(), grab + QPointF(-54, 42));
    EXPECT_EQ(s.log.front(), "true");
    EXPECT_EQ(s.log[1].substr(0, 2), "x ") << "x written before y";
    EXPECT_EQ(s.log[2].substr(0, 2), "y ");
    EXPECT_EQ(s.log.back(), "false");
    EXPECT_FALSE(s.slider->dragOffset().has_value());
}

// At (10, 10) the thumb is centred on (30.8, 169.2), so a press at (113.5, 50) is well outside its
// 44-point box and can only hit the track.
TEST(PointSliderTest, TrackTakesPressesOnlyWithInteractiveTrack) {
    LoggedPoint plain(10, 10);
    mousePress(plain.slider.get(), {113.5, 50});
    mouseRelease(plain.slider.get(), {113.5, 50});
    EXPECT_TRUE(plain.log.empty());

    LoggedPoint s(10, 10, PointSliderOptions::interactiveTrack);
    mousePress(s.slider.get(), {113.5, 50});
    EXPECT_FALSE(s.slider->dragOffset().has_value());
    mouseRelease(s.slider.get(), {113.5, 50});
    // x is (113.5 - 13.5) / 173 = 57.8 %, snapped to 58; y is 1 - 36.5 / 173 = 78.9 %, snapped to
    // 79. The release adds no further write.
    EXPECT_EQ(s.log, (Log{"true", "x 58", "y 79", "false"}));
    s.log.clear();
    mousePress(s.slider.get(), {13.5, 13.5});
    mouseMove(s.slider.get(), {186.5, 186.5});
    mouseRelease(s.slider.get(), {186.5, 186.5});
    // The two corners of the thumb's travel give the extreme values, with y reversed. "true" is
    // logged again ahead of each pair of writes, while "false" comes once, at the release.
    EXPECT_EQ(s.log, (Log{"true", "x 0", "y 100", "true", "x 100", "y 0", "false"}));
}

TEST(PointSliderTest, MinimumSizeIsTheInteractiveSize) {
    LoggedPoint s(0, 0);
    EXPECT_EQ(s.slider->minimumSizeHint(), QSize(44, 44));
}
