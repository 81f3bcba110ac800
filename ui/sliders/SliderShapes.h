// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plain shapes the sliders draw: a capsule (a rectangle whose shorter
// sides are half circles; a circle in a square) and a rounded rectangle.

#include <QPainterPath>
#include <QRectF>

namespace velorin::ui {

QPainterPath roundedRectPath(const QRectF& rect, double radius);
QPainterPath capsulePath(const QRectF& rect);

// A rect of `size` centred on `centre`.
QRectF centredRect(const QPointF& centre, const QSizeF& size);

}  // namespace velorin::ui
