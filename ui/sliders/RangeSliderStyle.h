// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The range kind's style protocol, its type-erased form and its place in the
// widget tree, independent of the value kind's. With no setting around it a
// range slider takes the default: a horizontal style on the default groove
// with two 27 x 27 default thumbs in 44 x 44 boxes, a dragged thumb pushing
// the other, selections that do nothing (built once, never freed).

#include <QWidget>

#include <memory>

#include "ui/sliders/SliderConfiguration.h"
#include "ui/sliders/SliderStyle.h"

namespace velorin::ui {

using RangeSliderStyle = SliderStyle<RangeSliderStyleConfiguration>;
using AnyRangeSliderStyle = std::shared_ptr<const RangeSliderStyle>;

// Sets `style` for the range sliders of `subtree` (null: clears the setting).
void setRangeSliderStyle(QWidget* subtree, AnyRangeSliderStyle style);
// The range style in force at `widget`.
AnyRangeSliderStyle rangeSliderStyle(const QWidget* widget);
const AnyRangeSliderStyle& defaultRangeSliderStyle();

}  // namespace velorin::ui
