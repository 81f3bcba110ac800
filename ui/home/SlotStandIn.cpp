// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/SlotStandIn.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/shell/QD_Color.h"
#include "ui/shell/TextStyle.h"

namespace velorin::ui {

// Paints a rounded panel with the slot's name centred and wrapped on it. A non-empty size fixes
// the widget; an empty one leaves it to the layout, with 160 x 90 as the hint.
SlotStandIn::SlotStandIn(QString name, QSize size, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), size_(size) {
    setObjectName(name_);
    if (!size_.isEmpty()) setFixedSize(size_);
}

QSize SlotStandIn::sizeHint() const { return size_.isEmpty() ? QSize(160, 90) : size_; }

void SlotStandIn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    // Inset by 4 on each side: a 160 x 90 widget gets a 152 x 82 panel.
    panel.addRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 8, 8);
    p.fillPath(panel, QD_Color::qd_black_2());
    p.setPen(QD_Color::qd_white_1());
    p.setFont(ui::font(TextStyle::body));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, name_);
}

}  // namespace velorin::ui
