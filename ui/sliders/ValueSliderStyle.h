// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The value kind's style protocol, its type-erased form and its place in the
// widget tree. With no setting around it a value slider takes the default:
// a horizontal style with the default track and a 27 x 27 default thumb in a
// 44 x 44 box, the track not taking drags (built once, never freed).

#include <QWidget>

#include <memory>

#include "ui/sliders/SliderConfiguration.h"
#include "ui/sliders/SliderStyle.h"

namespace velorin::ui {

using ValueSliderStyle = SliderStyle<ValueSliderStyleConfiguration>;
using AnyValueSliderStyle = std::shared_ptr<const ValueSliderStyle>;

// Sets `style` for the value sliders of `subtree` (null: clears the setting).
void setValueSliderStyle(QWidget* subtree, AnyValueSliderStyle style);
// The value style in force at `widget`.
AnyValueSliderStyle valueSliderStyle(const QWidget* widget);
const AnyValueSliderStyle& defaultValueSliderStyle();

}  // namespace velorin::ui
