// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/DefaultThumb.h"

#include "ui/sliders/SliderShapes.h"
#include "ui/sliders/SoftShadow.h"

namespace velorin::ui {

// Paints the shadow first, so the white capsule covers the part beneath it; the state is ignored,
// so each state looks the same.
void DefaultThumb::draw(QPainter& painter, const QRectF& frame, const ThumbState&) const {
    QColor shadow(Qt::black);
    shadow.setAlphaF(0.3f);
    paintCapsuleShadow(painter, frame, {shadow, 2, {0, 1.5}});
    painter.fillPath(capsulePath(frame), Qt::white);
}

}  // namespace velorin::ui
