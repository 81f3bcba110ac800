// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/OutsidePressRelay.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

namespace velorin::ui {
namespace {

// Whether an open modal dialog keeps presses from `window`.
bool blockedByModal(const QWidget* window) {
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return false;
    for (const QWidget* w = window; w; w = w->parentWidget())
        if (w == modal) return false;
    return true;
}

}  // namespace

OutsidePressRelay* OutsidePressRelay::install(QWidget* popup, AnchorArea anchor) {
    return new OutsidePressRelay(popup, std::move(anchor));
}

OutsidePressRelay* OutsidePressRelay::install(QWidget* popup, QWidget* anchor) {
    return install(popup, [anchor = QPointer<QWidget>(anchor)] {
        if (!anchor || !anchor->isVisible()) return QRect();
        return QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    });
}

OutsidePressRelay::OutsidePressRelay(QWidget* popup, AnchorArea anchor)
    : QObject(popup), popup_(popup), anchor_(std::move(anchor)) {
    popup->installEventFilter(this);
}

bool OutsidePressRelay::eventFilter(QObject* watched, QEvent* event) {
    if (watched != popup_ || event->type() != QEvent::MouseButtonPress) return false;
    auto* press = static_cast<QMouseEvent*>(event);
    if (popup_->rect().contains(press->position().toPoint())) return false;

    const QPointF global = press->globalPosition();
    const bool onAnchor = anchor_ && anchor_().contains(global.toPoint());
    // Closing runs the owner's hide handling; from here on only what is on
    // the stack is used, should that handling have let the popup go.
    const QPointer<QWidget> popup = popup_;
    popup->setAttribute(Qt::WA_NoMouseReplay);
    popup->close();
    // A popup that stays open keeps the press.
    if (onAnchor || (popup && popup->isVisible())) return true;

    QWidget* under = QApplication::widgetAt(global.toPoint());
    if (!under) return true;
    QWidget* top = under->window();
    QWindow* window = top->windowHandle();
    if (!window || blockedByModal(top)) return true;
    // The window system saw no press there: the window comes forward as a
    // click on it would bring it.
    if (!top->isActiveWindow()) {
        top->activateWindow();
        top->raise();
    }
    const QPointF local = top->mapFromGlobal(global);
    QMouseEvent replay(QEvent::MouseButtonPress, local, local, global, press->button(), press->buttons(),
                       press->modifiers(), press->pointingDevice());
    replay.setTimestamp(press->timestamp());
    QCoreApplication::sendEvent(window, &replay);
    return true;
}

}  // namespace velorin::ui
