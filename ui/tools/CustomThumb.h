// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's value-slider thumb: a knob filled "616161" that lightens
// to "BCBCBC" while the pointer is over its frame, ringed in "15AFEB" (2
// wide), with a soft "00B6F8" shadow at 0.2 (radius 2, 1.5 below). Pressing
// and dragging alone leave its colours as they were.

#include "ui/sliders/SliderThumb.h"

namespace velorin::ui {

class CustomThumb : public SliderThumb {
protected:
    void draw(QPainter& painter, const QRectF& frame, const ThumbState& state) const override;
    double overhang() const override { return 1 + 2 + 1.5; }  // half the ring, the shadow's blur and offset
};

}  // namespace velorin::ui
