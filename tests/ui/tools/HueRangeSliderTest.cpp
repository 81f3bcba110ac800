// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/tools/HueRangeSlider.h"

using namespace velorin::ui;
using namespace velorin::testing;

namespace {

using Range = ClosedRange<double>;

// A slider over a range that lives here: it reads range through the binding's getter and hands
// each new value to the setter, which stores and records it. Both callbacks also log to order, so
// reports and writes can be compared in sequence. The callbacks hold this, so an instance must
// stay where it was built; slider is declared last and so destroyed first, while the members its
// callbacks use still exist.
struct Hue {
    Range range{0.3, 0.4};
    std::vector<Range> writes;
    // "edit" / "end" for the editing reports, "write" for each write.
    std::vector<std::string> order;
    std::unique_ptr<RangeSlider> slider;

    Hue() {
        slider.reset(makeHueRangeSlider(Binding<Range>{[this] { return range; },
                                                       [this](const Range& r) {
                                                           range = r;
                                                           writes.push_back(r);
                                                           order.push_back("write");
                                                       }},
                                        [this](bool editing) { order.push_back(editing ? "edit" : "end"); }));
        slider->resize(212, 44);
    }
};

}  // namespace

TEST(HueRangeSliderTest, BrandThumbsOnAWhiteTrack) {
    Hue hue;
    const QImage image = grabImage(hue.slider.get());
    const QColor brand = QD_Color::qd_brand(), white = QD_Color::qd_white_1();
    const QColor window = hue.slider->palette().color(QPalette::Window);
    // Thumbs 16 wide on 212: lower at 8 + 180 x 0.3, upper at 24 + 180 x 0.4.
    EXPECT_TRUE(near(pixel(image, {62, 22}), brand));
    EXPECT_TRUE(near(pixel(image, {96, 22}), brand));
    // The gap between the thumbs: the lower one ends at 62 + 8 = 70, the upper one begins at 96 -
    // 8 = 88.
    EXPECT_TRUE(near(pixel(image, {80, 22}), white));
    EXPECT_TRUE(near(pixel(image, {150, 19}), white)) << "6 high: 19 ... 25";
    EXPECT_TRUE(near(pixel(image, {150, 24}), white));
    EXPECT_TRUE(near(pixel(image, {150, 18}), window));
    EXPECT_TRUE(near(pixel(image, {150, 25}), window));
    EXPECT_EQ(hue.slider->minimumSizeHint().height(), 44);
}

TEST(HueRangeSliderTest, LowerThumbPushesTheUpperAndEveryEndIsOnTheGrid) {
    Hue hue;
    mousePress(hue.slider.get(), {62, 22});
    // A move of 1.7 is 1.7 / 180 = 0.0094 of the range, so the raw positions miss the grid of
    // thousandths checked below. The loop stops at 169.1; the extra move brings the lower thumb to
    // (170 - 8) / 180 = 0.9.
    for (double x = 62; x <= 170; x += 1.7) mouseMove(hue.slider.get(), {x, 22});
    mouseMove(hue.slider.get(), {170, 22});
    mouseRelease(hue.slider.get(), {170, 22});
    ASSERT_FALSE(hue.writes.empty());
    EXPECT_NEAR(hue.range.lower, 0.9, 1e-9);
    EXPECT_EQ(hue.range.lower, hue.range.upper) << "pushed along";
    for (const Range& r : hue.writes) {
        for (double end : {r.lower, r.upper}) {
            EXPECT_GE(end, 0);
            EXPECT_LE(end, 1);
            EXPECT_NEAR(end * 1000, std::round(end * 1000), 1e-9) << end;
        }
        EXPECT_LE(r.lower, r.upper);
    }
}

TEST(HueRangeSliderTest, EachEditingReportComesBeforeItsWriteAndTheEndAfterTheLast) {
    Hue hue;
    mousePress(hue.slider.get(), {96, 22});
    mouseMove(hue.slider.get(), {110, 22});
    mouseMove(hue.slider.get(), {130, 22});
    mouseRelease(hue.slider.get(), {130, 22});
    // The press alone reports and writes nothing; each move gives one pair.
    EXPECT_EQ(hue.order, (std::vector<std::string>{"edit", "write", "edit", "write", "end"}));
    // The upper thumb moves 34 to the right, 0.1889 of the range; the tolerance is a little over
    // one grid step of 0.001.
    EXPECT_NEAR(hue.range.upper, 0.4 + 34 / 180.0, 0.0011);
    EXPECT_DOUBLE_EQ(hue.range.lower, 0.3);
}
