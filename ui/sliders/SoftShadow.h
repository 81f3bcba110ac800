// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A soft drop shadow under a capsule, painted by hand: a few translucent
// capsules grown and shrunk around the shape so the edge fades over about
// twice the blur radius, half strength on the shape's own outline.

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRectF>

namespace velorin::ui {

struct ShadowLook {
    QColor colour;       // with its opacity
    double radius = 2;   // blur radius
    QPointF offset{0, 1.5};
};

void paintCapsuleShadow(QPainter& painter, const QRectF& capsule, const ShadowLook& look);

}  // namespace velorin::ui
