// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>

#include "ui/sliders/HorizontalValueSliderStyle.h"
#include "ui/sliders/ValueSlider.h"
#include "ui/sliders/VerticalValueSliderStyle.h"

using namespace velorin::ui;

namespace {

ValueSlider* valueSliderIn(QWidget* parent) {
    static double value = 0.5;
    return new ValueSlider(Binding<double>{[] { return value; }, [](const double& v) { value = v; }}, {0, 1}, 0.1,
                           {}, parent);
}

}  // namespace

TEST(SliderEnvironmentTest, UnsetGivesTheDefaultValueStyle) {
    QWidget window;
    ValueSlider* slider = valueSliderIn(&window);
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

    inside->setParent(&outer);
    EXPECT_EQ(inside->style(), outerStyle);
    inside->setParent(nullptr);
    EXPECT_EQ(inside->style(), defaultValueSliderStyle());
    delete inside;

    setValueSliderStyle(inner, nullptr);
    EXPECT_EQ(valueSliderIn(inner)->style(), outerStyle) << "a cleared setting falls through";
}
