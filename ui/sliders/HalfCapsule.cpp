// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/HalfCapsule.h"

#include <algorithm>

namespace velorin::ui {

QPainterPath HalfCapsule::path(const QRectF& rect) const {
    const double w = rect.width() - 2 * inset;
    const double h = rect.height() - 2 * inset;
    QPainterPath outline;
    if (!(w >= 0) || !(h >= 0)) return outline;
    const double r = std::min(w / 2, h / 2);
    // A quarter circle as one cubic: control points k r along the tangents.
    constexpr double k = 0.5522847498307936;
    // Clockwise on screen (y grows downwards) from the top-right corner.
    outline.moveTo(w, 0);
    outline.lineTo(r, 0);
    outline.cubicTo(r - k * r, 0, 0, r - k * r, 0, r);  // top-left corner down to the left edge
    outline.lineTo(0, h - r);
    outline.cubicTo(0, h - r + k * r, r - k * r, h, r, h);  // bottom-left corner over to the bottom edge
    outline.lineTo(w, h);
    outline.closeSubpath();  // the square right edge back up
    outline.translate(inset, inset);
    return outline;
}

void HalfCapsule::paint(QPainter& painter, const QRectF& rect, const QBrush& brush) const {
    painter.fillPath(path(QRectF(QPointF(0, 0), rect.size())).translated(rect.topLeft()), brush);
}

}  // namespace velorin::ui
