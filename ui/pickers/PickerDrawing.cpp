// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/PickerDrawing.h"

#include <QFontMetricsF>
#include <QPainterPath>

namespace velorin::ui {

// Draws antialiased rounded shapes and single lines of text for the pickers' labels. Each function
// puts its changes to the painter between save and restore, so the caller's pen, font and hints
// come back as they were. A pen straddles its path, so an outline's path is inset by half the pen:
// with width 2 it moves in by 1 and the stroke ends at the rectangle's edge.
void strokeRounded(QPainter& painter, const QRectF& rect, qreal radius, qreal width, const QColor& colour) {
    if (width <= 0) return;
    const qreal half = width / 2;
    QPainterPath shape;
    shape.addRoundedRect(rect.adjusted(half, half, -half, -half), radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, width);
    pen.setMiterLimit(10);
    painter.strokePath(shape, pen);
    painter.restore();
}

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour) {
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, colour);
    painter.restore();
}

qreal drawLine(QPainter& painter, const QPointF& topLeft, const QString& text, const QFont& font,
               const QColor& colour) {
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    // Given a point, drawText puts the baseline there; adding the ascent turns the asked top edge
    // into that baseline.
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), text);
    painter.restore();
    return metrics.horizontalAdvance(text);
}

}  // namespace velorin::ui
