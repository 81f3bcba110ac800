// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A rectangle rounded at its left end and square at its right end, drawn
// `inset` inside the rectangle it is given on all four sides (whatever that
// rectangle's origin: the outline lies in (inset, inset, RW - 2 inset, RH - 2
// inset)). The left corners are quarter circles of radius min(w, h) / 2, so a
// shape wider than high has a half circle on the left. An inset above half
// the rectangle's smaller side leaves nothing to draw: the outline is empty.

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

namespace velorin::ui {

struct HalfCapsule {
    double inset = 0;

    // A half capsule drawn `amount` further inside.
    HalfCapsule insetBy(double amount) const { return {inset + amount}; }
    QPainterPath path(const QRectF& rect) const;
    // The outline filled with `brush`.
    void paint(QPainter& painter, const QRectF& rect, const QBrush& brush) const;
};

}  // namespace velorin::ui
