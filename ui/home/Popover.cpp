// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/Popover.h"

#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

#include "ui/base/QD_Color.h"

namespace velorin::ui {

QColor Popover::materialBackdrop() {
    // The dark popover material (qd_black_2) with qd_black_3 at 0.3 over it.
    const QColor& material = QD_Color::qd_black_2();
    const QColor& tint = QD_Color::qd_black_3();
    auto mix = [](int a, int b) { return int(std::lround(a * 0.7 + b * 0.3)); };
    return QColor(mix(material.red(), tint.red()), mix(material.green(), tint.green()),
                  mix(material.blue(), tint.blue()));
}

Popover::Popover(QWidget* anchor, Side side, std::function<void()> hidden, QPointF unitPoint)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint),
      anchor_(anchor),
      side_(side),
      hidden_(std::move(hidden)),
      unitPoint_(unitPoint),
      backdrop_(materialBackdrop()) {
    setAttribute(Qt::WA_DeleteOnClose, false);
}

Popover::~Popover() {
    if (isVisible()) hide();
}

void Popover::setBackdrop(const QColor& colour) {
    backdrop_ = colour;
    update();
}

void Popover::present() {
    adjustSize();
    place();
    show();
    raise();
}

void Popover::place() {
    if (!anchor_) return;
    const QSize s = sizeHint().expandedTo(minimumSize());
    const QPoint point = anchor_->mapToGlobal(
        QPointF(anchor_->width() * unitPoint_.x(), anchor_->height() * unitPoint_.y()).toPoint());
    QPoint topLeft = side_ == Side::below ? QPoint(point.x() - s.width() / 2, point.y() + kGap)
                                          : QPoint(point.x() - s.width() / 2, point.y() - kGap - s.height());
    // Inside the window where it fits (a button at the window's edge would
    // otherwise hang it over the desktop), always inside the screen.
    const QWidget* window = anchor_->window();
    const QRect inWindow(window->mapToGlobal(QPoint(0, 0)), window->size());
    if (s.width() <= inWindow.width())
        topLeft.setX(std::clamp(topLeft.x(), inWindow.left(), inWindow.right() - s.width() + 1));
    if (const QScreen* screen = anchor_->screen()) {
        const QRect area = screen->availableGeometry();
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - s.width() + 1)));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - s.height() + 1)));
    }
    setGeometry(QRect(topLeft, s));
}

void Popover::follow(bool shown) {
    if (shown && !isVisible()) present();
    if (!shown && isVisible()) hide();
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), backdrop_);
    p.setPen(QD_Color::qd_black_3());
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void Popover::mousePressEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    if (!rect().contains(event->position().toPoint()) && anchor_ &&
        anchor_->rect().contains(anchor_->mapFromGlobal(global))) {
        // The closing press is the anchor's: it must not open the popover again.
        setAttribute(Qt::WA_NoMouseReplay);
    }
    QWidget::mousePressEvent(event);
}

void Popover::showEvent(QShowEvent* event) {
    setAttribute(Qt::WA_NoMouseReplay, false);
    QWidget::showEvent(event);
}

void Popover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (hidden_) hidden_();
}

}  // namespace velorin::ui
