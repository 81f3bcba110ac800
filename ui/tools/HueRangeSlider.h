// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The range slider of the chroma-key hue board: a 6-high qd_white_1 capsule
// track with two 16 x 16 qd_brand circles (CustomTipThumb) in 44 x 44 boxes,
// a dragged thumb pushing the other, over the hue fractions 0...1 in steps of
// 0.001. The slider reports editing (true) at the start of every drag step,
// before it writes that step's range, and editing ended (false) after the
// last write, which the board's update relies on to follow the range.

#include <memory>

#include "ui/sliders/RangeSlider.h"
#include "ui/sliders/SliderThumb.h"

namespace velorin::ui {

// A circle filled with qd_brand.
class CustomTipThumb : public SliderThumb {
protected:
    void draw(QPainter& painter, const QRectF& frame, const ThumbState& state) const override;
};

AnyRangeSliderStyle hueRangeSliderStyle();

// The board's slider over `range` (read with each end clamped into 0...1,
// written unchanged), styled on itself.
RangeSlider* makeHueRangeSlider(Binding<ClosedRange<double>> range, EditingChanged onEditingChanged,
                                QWidget* parent = nullptr);

}  // namespace velorin::ui
