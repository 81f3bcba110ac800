// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures for the home screenshots, to tell the layers apart at a glance.

#include <QPainter>

namespace velorin::testing {

// Paints a stand-in for a person in front of a wall over `size`.
inline void paintPerson(QPainter& p, QSize size, QColor wall) {
    p.fillRect(QRect(QPoint(), size), wall);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#E0B48C"));
    p.drawEllipse(QPointF(size.width() * 0.5, size.height() * 0.38), size.height() * 0.16, size.height() * 0.19);
    p.setBrush(QColor("#2F4B7C"));
    p.drawRoundedRect(QRectF(size.width() * 0.3, size.height() * 0.62, size.width() * 0.4, size.height() * 0.5),
                      size.height() * 0.1, size.height() * 0.1);
}

}  // namespace velorin::testing
