// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/RoundedBox.h"

#include <QPainter>
#include <QPainterPath>

namespace velorin::ui {

// Paints a plain container: one rounded rectangle over the widget's whole area, filled or stroked
// according to the style given at construction.
RoundedBox::RoundedBox(Style style, const QColor& colour, qreal radius, QWidget* parent)
    : QWidget(parent), style_(style), colour_(colour), radius_(radius) {}

void RoundedBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    if (style_ == Style::fill) {
        shape.addRoundedRect(QRectF(rect()), radius_, radius_);
        p.fillPath(shape, colour_);
    } else {
        // Half a point in, a box 100 wide has its path from 0.5 to 99.5, so the stroke covers 0 to
        // 100.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        p.setPen(QPen(colour_, 1));
        p.drawPath(shape);
    }
}

}  // namespace velorin::ui
