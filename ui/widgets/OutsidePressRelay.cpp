// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/OutsidePressRelay.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace velorin::ui {
namespace {

// Whether an open modal dialog keeps clicks from `window`.
bool blockedByModal(const QWidget* window) {
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return false;
    for (const QWidget* w = window; w; w = w->parentWidget())
        if (w == modal) return false;
    return true;
}

// Whether `global` lies on an open popup (a parent menu under a submenu).
bool onAPopup(const QPoint& global) {
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() == Qt::Popup && w->frameGeometry().contains(global)) return true;
    return false;
}

// The window of ours at `global`: the one the screen shows there; none where
// the screen shows another program's window over ours. Off every screen's
// area, where the screen shows nothing, the first shown window that holds the
// point.
QWidget* windowAt(const QPoint& global) {
    if (QWidget* under = QApplication::widgetAt(global)) return under->window();
    if (QGuiApplication::screenAt(global)) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() != Qt::Popup && w->frameGeometry().contains(global)) return w;
    return nullptr;
}

// Sends `receiver` a mouse event of `type` at `local`, with what else `like` holds.
void sendMouse(QObject* receiver, QEvent::Type type, const QPointF& local, const QMouseEvent& like) {
    QMouseEvent event(type, local, local, like.globalPosition(), like.button(), like.buttons(), like.modifiers(),
                      like.pointingDevice());
    event.setTimestamp(like.timestamp());
    QCoreApplication::sendEvent(receiver, &event);
}

}  // namespace

void OutsidePressRelay::install(QCoreApplication& application) {
    if (application.findChild<OutsidePressRelay*>(QString(), Qt::FindDirectChildrenOnly)) return;
    application.installEventFilter(new OutsidePressRelay(&application));
}

OutsidePressRelay::OutsidePressRelay(QObject* parent) : QObject(parent) {}

QRect OutsidePressRelay::globalArea(const QWidget* widget) {
    if (!widget || !widget->isVisible()) return {};
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

void OutsidePressRelay::markAnchorPress(QWidget& popup, const QMouseEvent& press, const QRect& anchor) {
    if (popup.rect().contains(press.position().toPoint())) return;
    if (anchor.contains(press.globalPosition().toPoint())) popup.setAttribute(Qt::WA_NoMouseReplay);
}

bool OutsidePressRelay::eventFilter(QObject* watched, QEvent* event) {
    // The windows' events as the window system gives them; not what Qt or
    // this relay hands to windows and widgets.
    if (!event->spontaneous() || !qobject_cast<QWindow*>(watched)) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return pressed(static_cast<const QMouseEvent&>(*event));
    case QEvent::MouseButtonDblClick:
        // The second press of a double click that is held: the same press.
        return held_ != nullptr;
    case QEvent::MouseButtonRelease:
        return released(static_cast<const QMouseEvent&>(*event));
    default:
        return false;
    }
}

bool OutsidePressRelay::pressed(const QMouseEvent& press) {
    // A press while one is held: the window system lost that one's release.
    held_.reset();
    QWidget* open = QApplication::activePopupWidget();
    if (!open || onAPopup(press.globalPosition().toPoint())) return false;
    popup_ = open;
    held_.reset(press.clone());
    return true;
}

bool OutsidePressRelay::released(const QMouseEvent& release) {
    if (!held_ || release.button() != held_->button()) return false;
    const std::unique_ptr<QMouseEvent> press = std::move(held_);
    const QPointer<QWidget> popup = popup_;
    popup_ = nullptr;
    if (popup && popup == QApplication::activePopupWidget()) {
        // The popup takes the press as Qt gives it one outside it, closing
        // and marking a press on its anchor. Its hide handling may let it go.
        popup->setAttribute(Qt::WA_NoMouseReplay, false);
        sendMouse(popup, QEvent::MouseButtonPress, popup->mapFromGlobal(press->globalPosition()), *press);
        // A popup still open takes the release too, as Qt gives it.
        if (QApplication::activePopupWidget()) return false;
        if (popup && popup->testAttribute(Qt::WA_NoMouseReplay)) return true;
    }
    handOn(*press, release);
    return true;
}

void OutsidePressRelay::handOn(const QMouseEvent& press, const QMouseEvent& release) {
    QWidget* top = windowAt(press.globalPosition().toPoint());
    if (!top) return;
    const QPointer<QWindow> window = top->windowHandle();
    if (!window || blockedByModal(top)) return;
    // The window system saw no click there: the window comes forward as a
    // click on it would bring it.
    if (!top->isActiveWindow()) {
        top->activateWindow();
        top->raise();
    }
    sendMouse(window, QEvent::MouseButtonPress, window->mapFromGlobal(press.globalPosition()), press);
    // What the press did may have closed the window.
    if (window)
        sendMouse(window, QEvent::MouseButtonRelease, window->mapFromGlobal(release.globalPosition()), release);
}

}  // namespace velorin::ui
