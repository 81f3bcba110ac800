// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/TabUnderline.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/base/QD_Color.h"

namespace velorin::ui {

namespace {
// Paints a rounded bar inside a strip of fixed height, at the offset and width last given to
// place().
constexpr qreal kHeight = 2.5;
constexpr qreal kRadius = 5;
}  // namespace

TabUnderline::TabUnderline(QWidget* parent) : QWidget(parent) {
    setFixedHeight(3);
    // Clicks on the strip reach the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TabUnderline::place(qreal offsetFromCentre, qreal width) {
    offset_ = offsetFromCentre;
    width_ = width;
    update();
}

QRectF TabUnderline::barRect() const {
    // In a strip 400 wide, offset 50 and bar width 30 put the left edge at 200 + 50 - 15 = 235.
    return {width() / 2.0 + offset_ - width_ / 2, 0, width_, kHeight};
}

void TabUnderline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();
    QPainterPath path;
    // The corners cannot be rounder than half the bar's height.
    const qreal radius = std::min(kRadius, kHeight / 2);
    path.addRoundedRect(bar, radius, radius);
    painter.fillPath(path, QD_Color::qd_brand());
}

}  // namespace velorin::ui
