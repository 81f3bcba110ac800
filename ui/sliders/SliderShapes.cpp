// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/SliderShapes.h"

#include <algorithm>

namespace velorin::ui {

// Builds the outlines that slider fills and clips are cut from. The capsule is the rounded
// rectangle with half the shorter side as its radius, so one guard covers both: without positive
// width and height the path is empty.
QPainterPath roundedRectPath(const QRectF& rect, double radius) {
    QPainterPath path;
    if (rect.width() <= 0 || rect.height() <= 0) return path;
    // Capped so that corners cannot overlap: radius 10 in a 40 x 3 rect becomes 1.5.
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath capsulePath(const QRectF& rect) {
    return roundedRectPath(rect, std::min(rect.width(), rect.height()) / 2);
}

QRectF centredRect(const QPointF& centre, const QSizeF& size) {
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

}  // namespace velorin::ui
