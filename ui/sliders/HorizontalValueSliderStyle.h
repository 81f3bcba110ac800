// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The horizontal value style: lower bound at the left edge, the thumb centred
// vertically, the slider at least as high as the interactive size; by default
// on the horizontal groove with a 27 x 27 default thumb in a 44 x 44 box.

#include "ui/sliders/AxisValueSliderStyle.h"

namespace velorin::ui {

using HorizontalValueSliderStyle = OrientedValueSliderStyle<Qt::Horizontal>;

}  // namespace velorin::ui
