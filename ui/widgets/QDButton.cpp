// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/QDButton.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>

namespace velorin::ui {

QDButton::QDButton(Action action, Painter label, QWidget* parent)
    : QAbstractButton(parent), action_(std::move(action)), label_(std::move(label)) {
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

void QDButton::setLabel(Painter label) {
    label_ = std::move(label);
    update();
}

void QDButton::setOnStateChange(StateChanged changed) {
    stateChanged_ = std::move(changed);
    if (stateChanged_) stateChanged_(hovered_, pressed_);
}

void QDButton::setFlags(bool hovered, bool pressed) {
    if (hovered == hovered_ && pressed == pressed_) return;
    hovered_ = hovered;
    pressed_ = pressed;
    update();
    if (stateChanged_) stateChanged_(hovered_, pressed_);
    Q_EMIT stateChanged(hovered_, pressed_);
}

bool QDButton::event(QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) static_cast<QWidget*>(child)->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const bool handled = QAbstractButton::event(event);
    // The style's polish clears the attribute (Fusion does).
    if (event->type() == QEvent::Polish && opaque_) setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
}

void QDButton::paintEvent(QPaintEvent*) {
    if (!label_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    label_(painter, rect(), hovered_, pressed_);
}

void QDButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setFlags(true, pressed_);
}

void QDButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setFlags(false, pressed_);
}

void QDButton::mousePressEvent(QMouseEvent* event) {
    QAbstractButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) setFlags(rect().contains(event->position().toPoint()), true);
}

void QDButton::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    if (pressed_) setFlags(rect().contains(event->position().toPoint()), true);
}

void QDButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        QAbstractButton::mouseReleaseEvent(event);
        return;
    }
    // The flags settle before the click's action runs, so an action that
    // hides or closes the button finds it at rest.
    setFlags(rect().contains(event->position().toPoint()), false);
    QAbstractButton::mouseReleaseEvent(event);
}

void QDButton::moveEvent(QMoveEvent* event) {
    QAbstractButton::moveEvent(event);
    // Qt keeps the parent's region of opaque children from before a move (a
    // layout placing the button), so the parent would still repaint under an
    // opaque button; setting the attribute again makes that region anew.
    if (opaque_) {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        setAttribute(Qt::WA_OpaquePaintEvent, true);
    }
}

void QDButton::setOpaque(bool opaque) {
    opaque_ = opaque;
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

void QDButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    setFlags(false, false);
}

}  // namespace velorin::ui
