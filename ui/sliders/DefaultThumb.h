// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The family's default thumb: a white capsule (a circle in the default square
// frame) with a soft black shadow at 0.3, radius 2, 1.5 below. It has no size
// of its own: styles frame it to their thumb size.

#include <QSizeF>

#include "ui/sliders/SliderThumb.h"

namespace velorin::ui {

// The family's default thumb size and the default minimum box around a thumb
// that takes its gestures.
inline constexpr QSizeF defaultThumbSize{27, 27};
inline constexpr QSizeF defaultThumbInteractiveSize{44, 44};

class DefaultThumb : public SliderThumb {
protected:
    void draw(QPainter& painter, const QRectF& frame, const ThumbState& state) const override;
    double overhang() const override { return 2 + 1.5; }  // the shadow's blur and offset
};

}  // namespace velorin::ui
