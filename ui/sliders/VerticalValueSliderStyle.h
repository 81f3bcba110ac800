// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The vertical value style: lower bound at the bottom edge, upper at the top,
// the thumb centred horizontally, the slider at least as wide as the
// interactive size; by default on the vertical groove with a 27 x 27 default
// thumb in a 44 x 44 box.

#include "ui/sliders/AxisValueSliderStyle.h"

namespace velorin::ui {

using VerticalValueSliderStyle = OrientedValueSliderStyle<Qt::Vertical>;

}  // namespace velorin::ui
