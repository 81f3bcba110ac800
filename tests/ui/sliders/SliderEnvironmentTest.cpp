// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>

#include "tests/ui/support/UiTestSupport.h"
#include "ui/sliders/HorizontalRangeSliderStyle.h"
#include "ui/sliders/HorizontalValueSliderStyle.h"
#include "ui/sliders/PointSlider.h"
#include "ui/sliders/RangeSlider.h"
#include "ui/sliders/RectangularPointSliderStyle.h"
#include "ui/sliders/ValueSlider.h"
#include "ui/sliders/VerticalRangeSliderStyle.h"
#include "ui/sliders/VerticalValueSliderStyle.h"

using namespace velorin::ui;

namespace {

// The value is static, so every slider made here shares it, also from one test to the next. These
// tests look only at styles and never rely on it. The parent owns the slider.
ValueSlider* valueSliderIn(QWidget* parent) {
    static double value = 0.5;
    return new ValueSlider(Binding<double>{[] { return value; }, [](const double& v) { value = v; }}, {0, 1}, 0.1,
                           {}, parent);
}

// The slider reads and writes through the caller's pointer, so `range` has to stay valid for as
// long as the slider uses it.
RangeSlider* rangeSliderIn(QWidget* parent, ClosedRange<double>* range) {
    return new RangeSlider(Binding<ClosedRange<double>>{[range] { return *range; },
                                                        [range](const ClosedRange<double>& r) { *range = r; }},
                           {0, 100}, 1.0, {}, parent);
}

// As with the value slider, both coordinates are static and shared by all point sliders made here.
PointSlider* pointSliderIn(QWidget* parent) {
    static double x = 0.5, y = 0.5;
    return new PointSlider(Binding<double>{[] { return x; }, [](const double& v) { x = v; }}, {0, 1}, 0.1,
                           Binding<double>{[] { return y; }, [](const double& v) { y = v; }}, {0, 1}, 0.1, {}, parent);
}

}  // namespace

TEST(SliderEnvironmentTest, UnsetGivesTheDefaultValueStyle) {
    QWidget window;
    ValueSlider* slider = valueSliderIn(&window);
    // Styles are shared pointers, so equality here means the very same object and not just equal
    // settings.
    EXPECT_EQ(slider->style(), defaultValueSliderStyle());
    EXPECT_EQ(defaultValueSliderStyle(), defaultValueSliderStyle()) << "built once";
    auto style = std::dynamic_pointer_cast<const HorizontalValueSliderStyle>(defaultValueSliderStyle());
    ASSERT_TRUE(style);
    EXPECT_EQ(style->thumbSize(), QSizeF(27, 27));
    EXPECT_EQ(style->thumbInteractiveSize(), QSizeF(44, 44));
    EXPECT_TRUE(style->options().isEmpty());
    EXPECT_TRUE(std::dynamic_pointer_cast<const DefaultHorizontalValueTrack>(style->track()));
    EXPECT_TRUE(std::dynamic_pointer_cast<const DefaultThumb>(style->thumb()));
    EXPECT_EQ(ValueSliderOptions::interactiveTrack.rawValue, 1);
}

// The styles are set after the sliders exist, so this also covers sliders picking up a later
// change. `inside` has two styled ancestors and takes the nearer one; `between` has only `outer`
// above it.
TEST(SliderEnvironmentTest, InnermostSettingWinsAndReparentingRereads) {
    const AnyValueSliderStyle outerStyle = std::make_shared<VerticalValueSliderStyle>();
    const AnyValueSliderStyle innerStyle = std::make_shared<HorizontalValueSliderStyle>();
    QWidget outer;
    auto* inner = new QWidget(&outer);
    ValueSlider* between = valueSliderIn(&outer);
    ValueSlider* inside = valueSliderIn(inner);
    setValueSliderStyle(&outer, outerStyle);
    setValueSliderStyle(inner, innerStyle);
    EXPECT_EQ(between->style(), outerStyle);
    EXPECT_EQ(inside->style(), innerStyle);
    EXPECT_EQ(between->sizePolicy().verticalPolicy(), QSizePolicy::Expanding) << "took the vertical style's policy";

    // Moving the slider out from under `inner` has to drop the inner style at once, with no new
    // call to `setValueSliderStyle`.
    inside->setParent(&outer);
    EXPECT_EQ(inside->style(), outerStyle);
    inside->setParent(nullptr);
    EXPECT_EQ(inside->style(), defaultValueSliderStyle());
    // Without a parent nothing else deletes the slider.
    delete inside;

    // A null style removes the setting on `inner` and does not count as a style of its own, so the
    // lookup goes on to `outer`.
    setValueSliderStyle(inner, nullptr);
    EXPECT_EQ(valueSliderIn(inner)->style(), outerStyle) << "a cleared setting falls through";
}

// Covers the range and point kinds. The range slider is also painted and dragged, to show that the
// defaults take effect and are not merely reported.
TEST(SliderEnvironmentTest, UnsetGivesEachKindItsDefault) {
    QWidget window;
    ClosedRange<double> range{20, 60};
    RangeSlider* slider = rangeSliderIn(&window, &range);
    EXPECT_EQ(slider->style(), defaultRangeSliderStyle());
    auto style = std::dynamic_pointer_cast<const HorizontalRangeSliderStyle>(defaultRangeSliderStyle());
    ASSERT_TRUE(style);
    EXPECT_EQ(style->thumbs().lowerSize, QSizeF(27, 27));
    EXPECT_EQ(style->thumbs().upperSize, QSizeF(27, 27));
    EXPECT_EQ(style->thumbs().upperInteractiveSize, QSizeF(44, 44));
    EXPECT_TRUE(style->options().contains(RangeSliderOptions::pushesOtherThumb));
    EXPECT_EQ(RangeSliderOptions::defaultOptions, RangeSliderOptions::pushesOtherThumb);
    EXPECT_TRUE(std::dynamic_pointer_cast<const DefaultHorizontalRangeTrack>(style->track()));

    // Two white 27 x 27 thumbs on a 3-point groove; a dragged thumb pushes.
    slider->resize(254, 44);
    const QImage image = velorin::testing::grabImage(slider);
    const QColor white(255, 255, 255);
    // In 254 points the thumbs for 20 and 60 are centred on x = 53.5 and 160.5. The pixel (66, 9)
    // is inside the lower thumb's 27 x 27 square but about 18 points from its centre, beyond the
    // radius of 13.5, so a round thumb leaves the window's colour there.
    EXPECT_TRUE(velorin::testing::near(velorin::testing::pixel(image, {53, 22}), white));
    EXPECT_TRUE(velorin::testing::near(velorin::testing::pixel(image, {160, 22}), white));
    EXPECT_TRUE(velorin::testing::near(velorin::testing::pixel(image, {66, 9}), window.palette().color(QPalette::Window)));
    velorin::testing::mousePress(slider, {53.5, 22});
    // 200 points to the right would be 100 values, taking the lower end from 20 to 120. It stops
    // at the bound of 100 and pushes the upper end there too.
    velorin::testing::mouseMove(slider, {253.5, 22});
    velorin::testing::mouseRelease(slider, {253.5, 22});
    EXPECT_EQ(range, (ClosedRange<double>{100, 100}));

    auto point = std::dynamic_pointer_cast<const RectangularPointSliderStyle>(pointSliderIn(&window)->style());
    ASSERT_TRUE(point);
    EXPECT_EQ(point, defaultPointSliderStyle());
    EXPECT_EQ(point->thumbSize(), QSizeF(27, 27));
    EXPECT_TRUE(point->options().isEmpty());
    EXPECT_TRUE(std::dynamic_pointer_cast<const DefaultRectangularPointTrack>(point->track()));
}

// The three settings are made one after another on the same container, and all three sliders are
// checked after each, so a setting that leaked into another kind would show at the step that
// caused it.
TEST(SliderEnvironmentTest, AStyleOnAContainerChangesOnlyItsOwnKind) {
    QWidget container;
    ClosedRange<double> range{20, 60};
    ValueSlider* value = valueSliderIn(&container);
    RangeSlider* ranged = rangeSliderIn(&container, &range);
    PointSlider* point = pointSliderIn(&container);
    const AnyValueSliderStyle valueStyle = std::make_shared<VerticalValueSliderStyle>();
    const AnyRangeSliderStyle rangeStyle = std::make_shared<VerticalRangeSliderStyle>();
    const AnyPointSliderStyle pointStyle = std::make_shared<RectangularPointSliderStyle>();

    setValueSliderStyle(&container, valueStyle);
    EXPECT_EQ(value->style(), valueStyle);
    EXPECT_EQ(ranged->style(), defaultRangeSliderStyle());
    EXPECT_EQ(point->style(), defaultPointSliderStyle());

    setRangeSliderStyle(&container, rangeStyle);
    EXPECT_EQ(value->style(), valueStyle);
    EXPECT_EQ(ranged->style(), rangeStyle);
    EXPECT_EQ(point->style(), defaultPointSliderStyle());
    // The hint changes from the horizontal 0 x 44 to 44 x 0, so the slider answers with the new
    // style's size and not one remembered from before.
    EXPECT_EQ(ranged->minimumSizeHint(), QSize(44, 0)) << "re-read when set above it";

    setPointSliderStyle(&container, pointStyle);
    EXPECT_EQ(value->style(), valueStyle);
    EXPECT_EQ(ranged->style(), rangeStyle);
    EXPECT_EQ(point->style(), pointStyle);
}
