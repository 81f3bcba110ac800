// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/SliderView.h"

#include <QEnterEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace velorin::ui {

// Turns mouse events into one gesture at a time. A press asks beginGrip() for a part, moves feed
// change(), and finishPress() closes the gesture from whichever event ends it, calling dragEnded()
// or tapped() and then endGrip(). The state is press_, set only while a gesture runs, and
// hovered_. The hooks can run owner code that deletes the slider, so a QPointer is checked before
// members are used after them.
SliderView::SliderView(QWidget* parent) : QWidget(parent) {
    // Without tracking, moves arrive only while a button is held, and hover would not follow the
    // pointer.
    setMouseTracking(true);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

QSize SliderView::minimumSizeHint() const { return styleMinimumSize(); }

QSize SliderView::sizeHint() const { return styleMinimumSize().expandedTo(QSize(44, 44)); }

void SliderView::refreshFromEnvironment() {
    // Must come first: the size policy and the size hints below have to be read from the new
    // style, not the remembered one.
    environmentChanged();
    setSizePolicy(styleSizePolicy());
    updateGeometry();
    update();
}

bool SliderView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Polish:
    case QEvent::Show:
        // An ancestor's reparenting hides it, so showing again re-reads too.
        refreshFromEnvironment();
        break;
    case QEvent::UngrabMouse:
        finishPress(false);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void SliderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSlider(painter, {QSizeF(size()), SliderColors::from(palette()), hovered_});
}

void SliderView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (press_) finishPress(false);
    const QPointF point = event->position();
    const auto grip = beginGrip(point);
    if (!grip) {
        // beginGrip() may have stored something for the gesture even though it found no part, so
        // it is released here.
        endGrip();
        event->ignore();
        return;
    }
    event->accept();
    // Recorded before change(), which reads the grip and start point from it.
    press_ = Press{*grip, point, false};
    if (grip->minimumDistance <= 0) {
        press_->dragging = true;
        // Last statement on purpose, since the slider may be gone when it returns.
        change(point);
    }
}

void SliderView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    if (!press_) return setHovered(thumbAt(point));
    if (!(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere.
        QPointer<SliderView> alive(this);
        finishPress(false);
        if (alive) setHovered(thumbAt(point));
        return;
    }
    if (!press_->dragging) {
        // The distance itself counts as reached: with a minimum of 5, a move by (3, 4) has length
        // 5 and starts the drag. Once dragging, coming back nearer does not stop it.
        if (QLineF(press_->start, point).length() < press_->grip.minimumDistance) return;
        press_->dragging = true;
    }
    change(point);
}

void SliderView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !press_) return QWidget::mouseReleaseEvent(event);
    QPointer<SliderView> alive(this);
    finishPress(true);
    // Hover stood still during the press, so it is worked out again from where the button came up.
    if (alive) setHovered(thumbAt(event->position()));
}

void SliderView::enterEvent(QEnterEvent* event) {
    if (!press_) setHovered(thumbAt(event->position()));
    QWidget::enterEvent(event);
}

void SliderView::leaveEvent(QEvent* event) {
    setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

void SliderView::hideEvent(QHideEvent* event) {
    finishPress(false);
    hovered_.reset();
    QWidget::hideEvent(event);
}

void SliderView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) finishPress(false);
    QWidget::changeEvent(event);
}

bool SliderView::change(QPointF location) {
    QPointer<SliderView> alive(this);
    // A copy, because a callback may end the press and clear press_ while the arguments are still
    // in use.
    const Press press = *press_;
    dragChanged(press.grip.part, press.start, location);
    if (!alive) return false;
    update();
    return true;
}

void SliderView::finishPress(bool released) {
    if (!press_) return;
    const Press press = *press_;
    // Cleared before the callbacks, so that if one hides or disables the slider, the nested
    // finishPress() finds no press and the drag ends only once.
    press_.reset();
    QPointer<SliderView> alive(this);
    if (press.dragging)
        dragEnded(press.grip.part);
    else if (released)
        tapped(press.grip.part);
    if (!alive) return;
    // Only after dragEnded() or tapped(), which still need what beginGrip() set up.
    endGrip();
    update();
}

void SliderView::setHovered(std::optional<SliderPart> part) {
    if (part == hovered_) return;
    hovered_ = part;
    update();
}

}  // namespace velorin::ui
