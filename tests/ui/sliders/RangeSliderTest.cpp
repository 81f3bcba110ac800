// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/sliders/HorizontalRangeSliderStyle.h"
#include "ui/sliders/RangeSlider.h"
#include "ui/sliders/VerticalRangeSliderStyle.h"

using namespace velorin::ui;
using namespace velorin::testing;

namespace {

using Log = std::vector<std::string>;
using Range = ClosedRange<double>;

// Qt's default number format drops trailing zeros, so 40.0 is logged as "40" and the expected logs
// can use plain whole numbers.
std::string text(Range r) {
    return QStringLiteral("%1...%2").arg(r.lower).arg(r.upper).toStdString();
}

// A 254 x 44 range slider over 0...100 step 1 that logs editing ("true",
// "false"), selections ("lower", "upper") and writes ("40...60") in one list.
struct LoggedRange {
    Range range;
    Log log;
    // One entry for each end of editing, telling whether the slider still held a drag offset at
    // the moment of that callback.
    std::vector<bool> offsetSetAtEnd;
    std::unique_ptr<RangeSlider> slider;

    // The callbacks capture `this`, so the object must not move after construction. The style is
    // set on the slider itself in both directions, which makes `options` apply even when they are
    // empty. Only the horizontal style is given selection callbacks, so a vertical slider never
    // logs "lower" or "upper".
    explicit LoggedRange(Range start, RangeSliderOptions options = RangeSliderOptions::defaultOptions,
                         QSize size = {254, 44}, bool vertical = false)
        : range(start) {
        slider = std::make_unique<RangeSlider>(
            Binding<Range>{[this] { return range; },
                           [this](const Range& r) {
                               range = r;
                               log.push_back(text(r));
                           }},
            Range{0, 100}, 1.0, [this](bool editing) {
                log.push_back(editing ? "true" : "false");
                if (!editing) offsetSetAtEnd.push_back(slider->dragOffset().has_value());
            });
        if (vertical)
            setRangeSliderStyle(slider.get(),
                                std::make_shared<VerticalRangeSliderStyle>(nullptr, nullptr, nullptr, defaultThumbSize,
                                                                           defaultThumbSize,
                                                                           defaultThumbInteractiveSize,
                                                                           defaultThumbInteractiveSize, options));
        else
            setRangeSliderStyle(slider.get(), std::make_shared<HorizontalRangeSliderStyle>(
                                                  nullptr, nullptr, nullptr, defaultThumbSize, defaultThumbSize,
                                                  defaultThumbInteractiveSize, defaultThumbInteractiveSize, options,
                                                  [this] { log.push_back("lower"); },
                                                  [this] { log.push_back("upper"); }));
        slider->resize(size);
    }

    // Casts to the base that both directions share, so one helper serves horizontal and vertical
    // sliders. The position is worked out from the current `range` and therefore moves with each
    // write.
    QPointF centre(SliderPart thumb) const {
        auto style = std::dynamic_pointer_cast<const AxisRangeSliderStyle>(slider->style());
        return style->thumbCentre(thumb, range, slider->configuration(), QSizeF(slider->size()));
    }
    // With no `moveBy` only a press and a release are sent; otherwise one move comes between them
    // and the release happens at the moved point.
    void click(QPointF p, QPointF moveBy = {}) {
        mousePress(slider.get(), p);
        if (!moveBy.isNull()) mouseMove(slider.get(), p + moveBy);
        mouseRelease(slider.get(), p + moveBy);
    }
};

}  // namespace

// Two 27-point thumbs leave 254 - 54 = 200 points of travel, 2 per value. The lower centre runs
// from 13.5 and the upper from 40.5, so 20 sits at 13.5 + 40 = 53.5 and 60 at 40.5 + 120 = 160.5.
TEST(RangeSliderTest, StillClicksAndShortMovesAreTaps) {
    LoggedRange s({20, 60});
    EXPECT_EQ(s.centre(SliderPart::lowerThumb), QPointF(53.5, 22));
    EXPECT_EQ(s.centre(SliderPart::upperThumb), QPointF(160.5, 22));
    s.click({53.5, 22});
    EXPECT_EQ(s.log, (Log{"lower"}));
    s.log.clear();
    s.click({160.5, 22});
    EXPECT_EQ(s.log, (Log{"upper"}));
    s.log.clear();
    // (7, 7) is about 9.9 points long, just under the 10 that would turn the press into a drag, so
    // the selection is reported and the range stays as it was.
    s.click({53.5, 22}, {7, 7});
    s.click({160.5, 22}, {7, 7});
    EXPECT_EQ(s.log, (Log{"lower", "upper"})) << "under 10 points of movement";
    EXPECT_EQ(s.range, (Range{20, 60}));
    s.log.clear();
    // x = 100 lies between the two 44-point boxes, which cover 31.5 to 75.5 and 138.5 to 182.5.
    s.click({100, 22});
    EXPECT_TRUE(s.log.empty()) << "the track takes no press";
}

// The press at 50 is 3.5 left of the lower centre, so the offset is -3.5. At 90 the centre goes to
// 93.5, which is (93.5 - 13.5) / 2 = 40. At 200 it goes to 203.5, which is 95 and past the upper
// value of 60: with pushing both ends become 95, without it the lower end stops at 60.
TEST(RangeSliderTest, WorkedExampleWithAndWithoutPush) {
    for (bool push : {true, false}) {
        LoggedRange s({20, 60}, push ? RangeSliderOptions::pushesOtherThumb : RangeSliderOptions{});
        mousePress(s.slider.get(), {50, 22});
        mouseMove(s.slider.get(), {90, 22});
        ASSERT_TRUE(s.slider->dragOffset().has_value());
        EXPECT_DOUBLE_EQ(*s.slider->dragOffset(), -3.5);
        mouseMove(s.slider.get(), {200, 22});
        mouseRelease(s.slider.get(), {200, 22});
        // Every change logs "true" and the selected thumb before its write; the release logs only
        // "false", and no tap follows a drag.
        EXPECT_EQ(s.log, (Log{"true", "lower", "40...60", "true", "lower", push ? "95...95" : "60...60", "false"}))
            << push;
        EXPECT_EQ(s.offsetSetAtEnd, std::vector<bool>{false}) << "the offset is cleared before editing ends";
    }
}

// The first drag leaves an offset of -3.5 behind it. Had that been reused for the second one, the
// upper thumb would jump instead of moving by exactly the pointer's 20 points, or 10 values.
TEST(RangeSliderTest, EachDragCapturesItsOwnOffset) {
    LoggedRange s({20, 60});
    mousePress(s.slider.get(), {50, 22});
    mouseMove(s.slider.get(), {90, 22});
    mouseRelease(s.slider.get(), {90, 22});
    ASSERT_EQ(s.range, (Range{40, 60}));
    // Grab the upper thumb 4 right of its centre; 200 points are 100 values.
    const QPointF upper = s.centre(SliderPart::upperThumb) + QPointF(4, 0);
    mousePress(s.slider.get(), upper);
    mouseMove(s.slider.get(), upper + QPointF(20, 0));
    EXPECT_DOUBLE_EQ(s.slider->dragOffset().value_or(0), 4);
    EXPECT_EQ(s.range, (Range{40, 70})) << "no jump";
    mouseRelease(s.slider.get(), upper + QPointF(20, 0));
}

// With both ends at 50 the centres are 113.5 and 140.5, only one thumb width apart, so their
// 44-point boxes overlap. A press at 127 lies in both. The upper thumb takes it with an offset of
// -13.5, and at 157 its centre is 170.5, which is (170.5 - 40.5) / 2 = 65.
TEST(RangeSliderTest, OverlappingBoxesTakeTheUpperThumbAndFarDragsWriteTheBounds) {
    LoggedRange s({50, 50});
    // Lower box 91.5...135.5, upper box 118.5...162.5.
    mousePress(s.slider.get(), {127, 22});
    mouseMove(s.slider.get(), {157, 22});
    mouseRelease(s.slider.get(), {157, 22});
    EXPECT_EQ(s.range, (Range{50, 65}));
    EXPECT_EQ(s.log[1], "upper");

    // The centres are asked for again before each drag because the drag before it may have moved
    // the thumb.
    const QPointF lower = s.centre(SliderPart::lowerThumb);
    mousePress(s.slider.get(), lower);
    mouseMove(s.slider.get(), {-1000, 22});
    mouseRelease(s.slider.get(), {-1000, 22});
    EXPECT_EQ(s.range.lower, 0);
    const QPointF upper = s.centre(SliderPart::upperThumb);
    mousePress(s.slider.get(), upper);
    mouseMove(s.slider.get(), {1000, 22});
    mouseRelease(s.slider.get(), {1000, 22});
    EXPECT_EQ(s.range, (Range{0, 100}));
}

// The configuration clamps what is shown, 1.4 to 1.0, without writing back: reading and painting
// must leave the caller's value alone. Only a drag replaces it.
TEST(RangeSliderTest, FloatingRangeOutsideTheBoundsShowsAtTheEndAndIsKept) {
    Range held{0.2, 1.4};
    int writes = 0;
    RangeSlider slider(Binding<Range>{[&] { return held; },
                                      [&](const Range& r) {
                                          held = r;
                                          ++writes;
                                      }},
                       {0.0, 1.0}, 0.01);
    slider.resize(254, 44);
    EXPECT_EQ(slider.configuration().range.get(), (Range{0.2, 1.0}));
    const QImage image = grabImage(&slider);
    // The upper thumb at the end is centred on 240.5 and begins at 227, so x = 220 is still track
    // and x = 240 is thumb.
    EXPECT_TRUE(near(pixel(image, {220, 22}), QD_Color::qd_brand())) << "filled up to the upper end";
    EXPECT_TRUE(near(pixel(image, {240, 22}), QColor(255, 255, 255))) << "the upper thumb at the end";
    EXPECT_EQ(held, (Range{0.2, 1.4}));
    EXPECT_EQ(writes, 0);
    // The press is 0.5 left of the centre, so a move to 220 puts the centre at 220.5: (220.5 -
    // 40.5) / 200 = 0.9. The lower end keeps its 0.2.
    mousePress(&slider, {240, 22});
    mouseMove(&slider, {220, 22});
    mouseRelease(&slider, {220, 22});
    EXPECT_EQ(held, (Range{0.2, 0.9}));
}

// Ten values over 200 points make 20 points each, so steps of 3.3 give many positions between
// whole values. The drag takes the lower thumb from 2 past the upper one at 8 and beyond the
// widget's edge; the default style pushes, so both ends finish at 10.
TEST(RangeSliderTest, IntegerRangeWritesWholeEndsInsideTheBounds) {
    ClosedRange<int> held{2, 8};
    std::vector<ClosedRange<int>> writes;
    RangeSlider slider(Binding<ClosedRange<int>>{[&] { return held; },
                                                 [&](const ClosedRange<int>& r) {
                                                     held = r;
                                                     writes.push_back(r);
                                                 }},
                       {0, 10}, 1);
    slider.resize(254, 44);
    mousePress(&slider, {53.5, 22});
    for (double x = 60; x <= 320; x += 3.3) mouseMove(&slider, {x, 22});
    mouseRelease(&slider, {320, 22});
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(writes.empty());
    for (const auto& r : writes) {
        EXPECT_LE(0, r.lower);
        EXPECT_LE(r.lower, r.upper);
        EXPECT_LE(r.upper, 10);
    }
    EXPECT_EQ(held, (ClosedRange<int>{10, 10}));
}

// Values grow upwards here: the lower centre for 20 is 254 - 13.5 - 40 = 200.5 and the upper
// centre for 60 is 254 - 40.5 - 120 = 93.5.
TEST(RangeSliderTest, VerticalStyleTakesNoTapsAndKeepsTheGrabPoint) {
    LoggedRange s({20, 60}, RangeSliderOptions::defaultOptions, {44, 254}, true);
    EXPECT_EQ(s.centre(SliderPart::lowerThumb), QPointF(22, 200.5));
    EXPECT_EQ(s.centre(SliderPart::upperThumb), QPointF(22, 93.5));
    s.click({22, 200.5});
    s.click({22, 93.5});
    EXPECT_TRUE(s.log.empty()) << "a still click calls nothing";

    // 5 below the lower centre, then 12 sideways: the current value, snapped.
    mousePress(s.slider.get(), {22, 205.5});
    // The 12 points sideways are enough to start the drag although they do not count towards the
    // value, so the first write repeats 20...60.
    mouseMove(s.slider.get(), {34, 205.5});
    EXPECT_EQ(s.log, (Log{"true", "20...60"}));
    EXPECT_DOUBLE_EQ(s.slider->dragOffset().value_or(0), 5);
    for (double y = 205.5; y >= 125.5; y -= 16) {
        mouseMove(s.slider.get(), {34, y});
        // One value is 2 points, so snapping may put the centre up to 1 point off; 1.01 leaves
        // room for rounding.
        EXPECT_NEAR(y - s.centre(SliderPart::lowerThumb).y(), 5, 1.01) << y;
    }
    mouseRelease(s.slider.get(), {34, 125.5});
    EXPECT_EQ(s.log.back(), "false");
    // The last pointer position, 125.5, less the offset of 5 puts the centre at 120.5, and (240.5
    // - 120.5) / 2 = 60.
    EXPECT_EQ(s.range, (Range{60, 60})) << "pushed to the upper value";
}

// Only the direction across the track has a minimum, the 44 points of the thumb's interactive
// size; along the track the hint is 0.
TEST(RangeSliderTest, MinimumSizes) {
    LoggedRange horizontal({20, 60});
    LoggedRange vertical({20, 60}, RangeSliderOptions::defaultOptions, {44, 254}, true);
    EXPECT_EQ(horizontal.slider->minimumSizeHint(), QSize(0, 44));
    EXPECT_EQ(vertical.slider->minimumSizeHint(), QSize(44, 0));
}
