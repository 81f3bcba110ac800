// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The point kind's style protocol, its type-erased form and its place in the
// widget tree, independent of the value and range kinds'. With no setting
// around it a point slider takes the default: a rectangular style over an
// accent rectangle with a 27 x 27 default thumb in a 44 x 44 box, the track
// not taking drags (built once, never freed).

#include <QWidget>

#include <memory>

#include "ui/sliders/SliderConfiguration.h"
#include "ui/sliders/SliderStyle.h"

namespace velorin::ui {

using PointSliderStyle = SliderStyle<PointSliderStyleConfiguration>;
using AnyPointSliderStyle = std::shared_ptr<const PointSliderStyle>;

// Sets `style` for the point sliders of `subtree` (null: clears the setting).
void setPointSliderStyle(QWidget* subtree, AnyPointSliderStyle style);
// The point style in force at `widget`.
AnyPointSliderStyle pointSliderStyle(const QWidget* widget);
const AnyPointSliderStyle& defaultPointSliderStyle();

}  // namespace velorin::ui
